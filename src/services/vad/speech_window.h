// SPDX-License-Identifier: MIT
// Where the user spoke in one recording: from the first speech segment's start to the last
// one's end, in 16-kHz samples from the start of the recording (end exclusive).
#pragma once

#include <cstdint>

struct SpeechWindow {
    int64_t startSample = 0;
    int64_t endSample = 0;

    bool operator==(const SpeechWindow &) const = default;
};
