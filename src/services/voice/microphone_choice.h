// SPDX-License-Identifier: MIT
// The process-wide microphone choice, kept in "mic_input.json" in application support
// ({"id", "label"}); none means the system default. Read from the file once, then held in
// memory. Loop-affine.
#pragma once

#include "platform/audio/audio_capture.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class MicrophoneChoice
{
public:
    static std::optional<MicDevice> selected();
    // Stores the choice (none deletes the file).
    static void set(std::optional<MicDevice> device);
    // The device of this id among those `capture` lists (none when absent, empty or the
    // listing fails), stored as the choice.
    static QCoro::Task<> setById(std::optional<QString> id, std::unique_ptr<AudioCapture> capture);
    // Forgets the in-memory choice so the next read goes to the file again (tests).
    static void resetForTest();
};
