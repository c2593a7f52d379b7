// SPDX-License-Identifier: MIT
// The one audio format inside the system: 16-kHz mono, little-endian 16-bit PCM, and the
// sizes derived from it.
#pragma once

#include <cmath>
#include <cstdint>

namespace pcm {

inline constexpr int kSampleRateHz = 16000;
inline constexpr int kBytesPerSample = 2;
inline constexpr int kSamplesPerMs = kSampleRateHz / 1000;           // 16
inline constexpr int kBytesPerMs = kSamplesPerMs * kBytesPerSample;  // 32
static_assert(kSampleRateHz % 1000 == 0);

// The longest recording kept or read whole: 45 minutes, a check-in's cap.
inline constexpr std::int64_t kMaxRecordingMs = 2'700'000;
inline constexpr std::int64_t kMaxRecordingSamples = kMaxRecordingMs * kSamplesPerMs;
inline constexpr std::int64_t kMaxRecordingBytes = kMaxRecordingSamples * kBytesPerSample;

// Milliseconds of audio, rounded to the nearest.
inline std::int64_t msFromSamples(std::int64_t samples)
{
    return std::llround(static_cast<double>(samples) / kSamplesPerMs);
}
inline std::int64_t msFromBytes(std::int64_t bytes)
{
    return std::llround(static_cast<double>(bytes) / kBytesPerMs);
}

} // namespace pcm
