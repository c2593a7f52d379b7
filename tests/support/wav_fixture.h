// SPDX-License-Identifier: MIT
// WAV files of any rate, channel count and sample type, for the readers' tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

enum class WavSampleType {
    Int16,
    Float32
};

// `mono` written at `rateHz` over `channels` channels. With two channels the left carries 1.5×
// and the right 0.5× the signal, so only a true average gives `mono` back.
inline std::vector<std::uint8_t> wavOf(std::span<const float> mono, unsigned rateHz, unsigned channels, WavSampleType type)
{
    const unsigned bytesPerSample = type == WavSampleType::Int16 ? 2 : 4;
    std::vector<std::uint8_t> body;
    body.reserve(mono.size() * channels * bytesPerSample);
    auto put = [&body](std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (float x : mono) {
        for (unsigned c = 0; c < channels; ++c) {
            const float v = channels == 2 ? x * (c == 0 ? 1.5f : 0.5f) : x;
            if (type == WavSampleType::Int16) {
                put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))), 2);
            } else {
                std::uint32_t u;
                std::memcpy(&u, &v, 4);
                put(u, 4);
            }
        }
    }
    std::vector<std::uint8_t> wav;
    auto head = [&wav](std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&wav](const char *t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    head(static_cast<std::uint32_t>(36 + body.size()), 4);
    tag("WAVE");
    tag("fmt ");
    head(16, 4);
    head(type == WavSampleType::Int16 ? 1 : 3, 2);
    head(channels, 2);
    head(rateHz, 4);
    head(rateHz * channels * bytesPerSample, 4);
    head(channels * bytesPerSample, 2);
    head(bytesPerSample * 8, 2);
    tag("data");
    head(static_cast<std::uint32_t>(body.size()), 4);
    wav.insert(wav.end(), body.begin(), body.end());
    return wav;
}

// A sine of `hz` at `amplitude`, `seconds` long at `rateHz`.
inline std::vector<float> sineAt(double hz, double seconds, unsigned rateHz, double amplitude = 0.5)
{
    std::vector<float> s(static_cast<std::size_t>(std::lround(seconds * rateHz)));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rateHz));
    return s;
}
