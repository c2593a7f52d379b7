// SPDX-License-Identifier: MIT
// Untrusted clip files through readAudioFloatMono: the WAV chunk walk and sample conversion,
// and containers through the codec library. A short "fmt " chunk is a documented range error.
#include "utils/audio/pcm_wav.h"

#include <stdexcept>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A container first, so the codec library is loaded (and its coverage registered) up front.
    const std::uint8_t empty[] = {'V', 'E', 'O', 'P'};
    readAudioFloatMono(empty);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const auto samples = readAudioFloatMono({data, size});
        if (samples) {
            volatile float sink = 0;
            for (float v : *samples) sink = sink + v;
        }
    } catch (const std::out_of_range &) {
    }
    return 0;
}
