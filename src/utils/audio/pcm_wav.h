// SPDX-License-Identifier: MIT
// Raw 16-bit PCM, float samples and WAV files. The app's audio is 16 kHz mono signed 16-bit
// little-endian throughout; WAV files of other rates and channel counts are converted to it on
// reading. All are synchronous, one pass over the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Signed 16-bit little-endian PCM to floats in [-1, 1): sample i is the value at byte 2i
// divided by 32768. A trailing odd byte is ignored; any byte count (0 too) is accepted.
std::vector<float> pcm16BytesToFloat32(std::span<const std::uint8_t> bytes);

// The PCM bytes behind the canonical 44-byte header (16 kHz, mono, 16-bit integer PCM,
// RIFF size n + 36, data size n). No pad byte follows odd-sized data.
std::vector<std::uint8_t> pcm16ToWav(std::span<const std::uint8_t> pcm);

// A stored clip's bytes as 16-kHz mono floats: a "VEOP" container through decodeOpus
// (samples / 32768; any decoding error gives none), anything else through readWavFloatMono
// (whose range error reaches the caller). When it gives none, `whyNot` (if given) says why.
std::optional<std::vector<float>> readAudioFloatMono(std::span<const std::uint8_t> bytes, std::string *whyNot = nullptr);

// The sample layout a WAV header declares. The defaults stand where no "fmt " chunk precedes
// the data.
struct WavFormat {
    unsigned formatTag = 1; // 1 integer PCM, 3 float; an extensible header gives its sub-format
    unsigned channels = 1;
    unsigned bits = 16;
    std::uint32_t sampleRateHz = 16000;

    unsigned frameBytes() const { return channels * (bits / 8); }
    // Why these samples cannot be read ("unsupported WAV sample rate: 0 Hz", …); empty when they can:
    // integer PCM of 8/16/24/32 bits or float of 32/64 bits, 1 to 64 channels, a rate Resampler takes.
    std::string problem() const;
};

// The fields of a "fmt " chunk; `chunk` starts at its id and runs to the end of what is known of
// the file. Throws std::out_of_range when a field lies past its end.
WavFormat readWavFmtChunk(std::span<const std::uint8_t> chunk);

// Whole frames of interleaved sample bytes, channels averaged, appended to `out` at the file's
// own rate. The format must have no problem(); a trailing partial frame is ignored.
void appendWavFramesMono(std::span<const std::uint8_t> data, const WavFormat &format, std::vector<float> &out);

// A WAV file's samples, channels averaged to mono and converted to 16 kHz (Resampler). None for
// a file that is too short, has the wrong magic, no "data" chunk, or samples WavFormat::problem()
// refuses; `whyNot` (if given) then says which. Throws std::out_of_range when a "fmt " chunk's
// fields lie past the end of the bytes.
std::optional<std::vector<float>> readWavFloatMono(std::span<const std::uint8_t> bytes, std::string *whyNot = nullptr);
