// SPDX-License-Identifier: MIT
// A check-in whose uploaded clip has no local file, as handed to the clip download engine.
#pragma once

#include <QString>
#include <cstdint>

struct PendingVoiceDownload {
    std::int64_t id = 0; // row id
    QString uuid;        // never empty
};
