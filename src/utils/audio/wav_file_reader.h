// SPDX-License-Identifier: MIT
// A WAV file read a block at a time as 16-kHz mono floats, converted as readWavFloatMono
// converts a whole file (the first "data" chunk, the "fmt " fields before it, the data size
// clamped to the file, channels averaged, Resampler to 16 kHz), so a long recording is never
// held whole: memory is one block of the file plus the converted block. Plain file I/O, one
// thread.
#pragma once

#include "utils/audio/pcm_wav.h"
#include "utils/audio/resampler.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WavFileReader
{
public:
    // Frames of the file read per block (about 1 s at 16 kHz).
    static constexpr std::uint64_t kBlockFrames = 15360;

    // Opens the file and reads its header. Null, with the reason in `whyNot`, where
    // readWavFloatMono gives none. Throws std::runtime_error when the file cannot be opened or
    // read, std::out_of_range when a "fmt " field lies past the end of the file.
    static std::unique_ptr<WavFileReader> open(const std::string &path, std::string &whyNot);
    ~WavFileReader();
    WavFileReader(const WavFileReader &) = delete;
    WavFileReader &operator=(const WavFileReader &) = delete;

    // Appends the next converted samples to `out` (the resampler's tail after the last block);
    // false once everything was given. A block may convert to no samples yet. Throws
    // std::runtime_error when the file cannot be read.
    bool readBlock(std::vector<float> &out);

    const WavFormat &format() const { return _format; }
    // Whole frames of the "data" chunk, at the file's own rate.
    std::uint64_t totalFrames() const { return _totalFrames; }

private:
    WavFileReader() = default;

    std::string _path;
    std::FILE *_file = nullptr;
    WavFormat _format;
    std::uint64_t _totalFrames = 0;
    std::uint64_t _doneFrames = 0;
    bool _finished = false;
    std::unique_ptr<Resampler> _resampler;
    std::vector<std::uint8_t> _block;
    std::vector<float> _native;
};
