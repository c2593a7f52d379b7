// SPDX-License-Identifier: MIT
// Raw 16-bit PCM, float samples and WAV files. The app's audio is 16 kHz mono signed 16-bit
// little-endian throughout; these helpers assume that rate and neither check nor convert it.
// All are synchronous, one pass over the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Signed 16-bit little-endian PCM to floats in [-1, 1): sample i is the value at byte 2i
// divided by 32768. A trailing odd byte is ignored; any byte count (0 too) is accepted.
std::vector<float> pcm16BytesToFloat32(std::span<const std::uint8_t> bytes);
// The same samples as integers.
std::vector<std::int16_t> pcm16BytesToInt16(std::span<const std::uint8_t> bytes);

// The PCM bytes behind the canonical 44-byte header (16 kHz, mono, 16-bit integer PCM,
// RIFF size n + 36, data size n). No pad byte follows odd-sized data.
std::vector<std::uint8_t> pcm16ToWav(std::span<const std::uint8_t> pcm);

// A stored clip's bytes as mono floats: a "VEOP" container through decodeOpus (samples / 32768;
// any decoding error gives none), anything else through readWavFloatMono (whose range error
// reaches the caller).
std::optional<std::vector<float>> readAudioFloatMono(std::span<const std::uint8_t> bytes);

// A WAV file's samples, channels averaged to mono. None for a file that is too short, has the
// wrong magic, no "data" chunk, no channels or fewer than 8 bits per sample. Integer PCM of
// 8/16/24/32 bits and 32-bit float (tag 3) are read; other depths read as silence of the right
// length. The sample rate is not read. Throws std::out_of_range when a "fmt " chunk's fields
// lie past the end of the bytes.
std::optional<std::vector<float>> readWavFloatMono(std::span<const std::uint8_t> bytes);
