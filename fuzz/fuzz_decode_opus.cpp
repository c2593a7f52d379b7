// SPDX-License-Identifier: MIT
// Untrusted container bytes (clips arrive from other installations) through decodeOpus and the
// codec library. Inputs get the "VEOP" magic and version forced half the time, so the fuzzer
// spends its effort past the header checks. A decoded result must have the claimed length.
#include "utils/audio/opus_codec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Load the library before fuzzing starts, so its coverage counters are registered.
    try {
        decodeOpus({});
    } catch (const OpusCodecException &) {
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size >= 5 && (data[0] & 1)) {
        std::memcpy(bytes.data(), "VEOP", 4);
        bytes[4] = 1;
    }
    try {
        const std::vector<std::int16_t> samples = decodeOpus(bytes);
        std::uint32_t claimed = 0;
        std::memcpy(&claimed, bytes.data() + 12, 4);
        if (samples.size() != claimed) std::abort();
    } catch (const OpusCodecException &) {
    }
    return 0;
}
