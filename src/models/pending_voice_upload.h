// SPDX-License-Identifier: MIT
// A check-in whose clip waits for upload, as handed to the clip upload engine.
#pragma once

#include <QString>
#include <cstdint>

struct PendingVoiceUpload {
    std::int64_t id = 0;  // row id
    QString uuid;         // never empty
    QString voiceClipPath; // as stored (may be empty text; the engine then marks it with 0 bytes)
};
