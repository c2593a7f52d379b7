// SPDX-License-Identifier: MIT
#include "utils/audio/wav_file_reader.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// Reads a WAV file in blocks as 16 kHz mono floats. open walks the chunks for the format and data
// size, then leaves the file position at the first sample. Each readBlock reads on from there,
// mixes the channels into _native and pushes that through the one resampler, whose state carries
// over between blocks. Refused files give null with a reason; I/O errors throw.
std::uint32_t u32(const std::uint8_t *b)
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void seekTo(std::FILE *file, std::uint64_t offset, const std::string &path)
{
    if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) throw std::runtime_error("cannot seek in " + path);
}

void readExactly(std::FILE *file, std::uint8_t *into, std::size_t length, const std::string &path)
{
    if (std::fread(into, 1, length, file) != length) throw std::runtime_error("cannot read " + path);
}

} // namespace

std::unique_ptr<WavFileReader> WavFileReader::open(const std::string &path, std::string &whyNot)
{
    std::unique_ptr<WavFileReader> reader(new WavFileReader());
    reader->_path = path;
    // The reader owns the handle from here, so its destructor closes the file on every early
    // return or throw below.
    reader->_file = std::fopen(path.c_str(), "rb");
    if (!reader->_file) throw std::runtime_error("cannot open " + path);
    std::FILE *file = reader->_file;

    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) throw std::runtime_error("cannot read " + path);
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (fileSize < 44) {
        whyNot = "not a WAV file (too short)";
        return nullptr;
    }
    std::array<std::uint8_t, 12> riff{};
    readExactly(file, riff.data(), riff.size(), path);
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        whyNot = "not a WAV file";
        return nullptr;
    }

    std::optional<std::uint64_t> dataStart;
    std::uint64_t dataSize = 0;
    std::uint64_t offset = 12;
    while (offset + 8 <= fileSize) {
        std::array<std::uint8_t, 8> head{};
        seekTo(file, offset, path);
        readExactly(file, head.data(), head.size(), path);
        const std::uint32_t size = u32(head.data() + 4);
        if (std::memcmp(head.data(), "fmt ", 4) == 0) {
            // The fields readWavFmtChunk reads lie in the first 34 bytes after the header.
            const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(8 + std::min<std::uint64_t>(size, 34), fileSize - offset));
            std::vector<std::uint8_t> chunk(known);
            seekTo(file, offset, path);
            readExactly(file, chunk.data(), chunk.size(), path);
            // A later "fmt " chunk before the data replaces an earlier one; with none, the
            // WavFormat defaults stay.
            reader->_format = readWavFmtChunk(chunk);
        } else if (std::memcmp(head.data(), "data", 4) == 0) {
            dataStart = offset + 8;
            dataSize = size;
            break;
        }
        // Chunks are padded to even length: a size of 5 moves on by 14 bytes. The 64-bit sum keeps
        // a size near 4 GiB from wrapping back into the file.
        offset += 8ull + size + (size & 1u);
    }
    if (!dataStart) {
        whyNot = "not a WAV file (no \"data\" chunk)";
        return nullptr;
    }
    // Must come before the division by frameBytes(), which zero channels or bits would make zero,
    // and before the Resampler, which throws on a refused rate.
    whyNot = reader->_format.problem();
    if (!whyNot.empty()) return nullptr;

    // The subtraction cannot wrap, as the loop checked offset + 8 against fileSize. With 1000
    // bytes declared, 902 present and 4-byte frames, 225 frames count and 2 bytes are dropped.
    const std::uint64_t usable = std::min<std::uint64_t>(dataSize, fileSize - *dataStart);
    reader->_totalFrames = usable / reader->_format.frameBytes();
    reader->_resampler = std::make_unique<Resampler>(reader->_format.sampleRateHz);
    reader->_block.resize(static_cast<std::size_t>(kBlockFrames * reader->_format.frameBytes()));
    seekTo(file, *dataStart, path);
    return reader;
}

WavFileReader::~WavFileReader()
{
    if (_file) std::fclose(_file);
}

bool WavFileReader::readBlock(std::vector<float> &out)
{
    if (_finished) return false;
    // The flush takes a call of its own: 20000 frames come as 15360, then 4640, then the tail, and
    // the fourth call returns false.
    if (_doneFrames >= _totalFrames) {
        _resampler->finish(out);
        _finished = true;
        return true;
    }
    const std::uint64_t frames = std::min<std::uint64_t>(kBlockFrames, _totalFrames - _doneFrames);
    const auto bytes = static_cast<std::size_t>(frames * _format.frameBytes());
    readExactly(_file, _block.data(), bytes, _path);
    // appendWavFramesMono appends, so the previous block's samples must go first.
    _native.clear();
    appendWavFramesMono(std::span(_block.data(), bytes), _format, _native);
    _resampler->push(_native, out);
    _doneFrames += frames;
    return true;
}
