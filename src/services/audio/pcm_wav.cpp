// SPDX-License-Identifier: MIT
#include "services/audio/pcm_wav.h"
#include "services/audio/audio_format.h"

#include "services/audio/opus_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Converts between byte buffers of PCM or WAV audio and sample vectors. Multi-byte values are put
// together and taken apart byte by byte, so neither alignment nor host byte order matters. A
// stored clip enters through readAudioFloatMono, which either decodes Opus or passes the bytes to
// readWavFloatMono; that walks the chunks, then turns each frame into one float through _sample.
// pcm16ToWav goes the other way, putting a header before raw PCM. The functions keep no state
// between calls.
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint32_t kSampleRateHz = pcm::kSampleRateHz;

// Has no bounds check of its own: the caller must know that at + 1 is inside the span. Bytes 0x34
// 0x12 give 0x1234.
std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // land in the sign bit of an int.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
        | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A "fmt " field; one past the end of the bytes is the caller's range error.
std::uint16_t fmtField(std::span<const std::uint8_t> b, std::size_t at)
{
    // Testing `at` first keeps the subtraction from wrapping. With 40 bytes and at = 39, one byte
    // is left, so the read is refused.
    if (at > b.size() || b.size() - at < 2)
        throw std::out_of_range("WAV \"fmt \" chunk ends past the end of the file (field at byte "
                                + std::to_string(at) + ")");
    return u16At(b, at);
}

void putU16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One sample at `pos` as a float; the caller guarantees bits/8 bytes are there.
float _sample(std::span<const std::uint8_t> view, std::size_t pos, unsigned bits, unsigned formatTag)
{
    // Float samples are reinterpreted, not scaled, so values beyond full scale pass through
    // unchanged.
    if (formatTag == 3 && bits == 32) return std::bit_cast<float>(u32At(view, pos));
    switch (bits) {
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(u16At(view, pos)) / 32768.0);
    case 8:
        // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes 127 /
        // 128.
        return static_cast<float>((static_cast<int>(view[pos]) - 128) / 128.0);
    case 24: {
        std::int32_t v = view[pos] | (view[pos + 1] << 8) | (view[pos + 2] << 16);
        // Extends the sign of the 24-bit value: 0xFFFFFF becomes -1, and 0x800000 becomes
        // -8388608, which scales to -1.0.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(v / 8388608.0);
    }
    case 32:
        return static_cast<float>(static_cast<std::int32_t>(u32At(view, pos)) / 2147483648.0);
    default:
        return 0.0f;
    }
}

// A chunk id: the four bytes at `offset` as text.
std::string _tag(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return std::string(reinterpret_cast<const char *>(bytes.data() + offset), 4);
}

} // namespace

std::vector<float> pcm16BytesToFloat32(std::span<const std::uint8_t> bytes)
{
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(static_cast<std::int16_t>(u16At(bytes, 2 * i)) / 32768.0);
    return out;
}

std::vector<std::int16_t> pcm16BytesToInt16(std::span<const std::uint8_t> bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(u16At(bytes, 2 * i));
    return out;
}

std::vector<std::uint8_t> pcm16ToWav(std::span<const std::uint8_t> pcm)
{
    // The RIFF size field is 32 bits; a longer body cannot be described (45 min is 86 MB).
    if (pcm.size() > 0xFFFFFFFFull - 36) throw std::length_error("pcm16ToWav: PCM too long for a WAV file");
    // The check above makes this cast lossless and keeps n + 36 below from wrapping.
    const auto n = static_cast<std::uint32_t>(pcm.size());
    std::vector<std::uint8_t> wav(kWavHeaderBytes + pcm.size());
    std::uint8_t *h = wav.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    putU32(h + 4, n + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    putU32(h + 16, 16);
    putU16(h + 20, 1);
    putU16(h + 22, 1);
    putU32(h + 24, kSampleRateHz);
    putU32(h + 28, kSampleRateHz * pcm::kBytesPerSample);
    putU16(h + 32, 2);
    putU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, n);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!pcm.empty()) std::memcpy(h + kWavHeaderBytes, pcm.data(), pcm.size());
    return wav;
}

std::optional<std::vector<float>> readAudioFloatMono(std::span<const std::uint8_t> bytes)
{
    if (!looksLikeOpusContainer(bytes)) return readWavFloatMono(bytes);
    std::vector<std::int16_t> samples;
    try {
        samples = decodeOpus(bytes);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i] / 32768.0);
    return out;
}

std::optional<std::vector<float>> readWavFloatMono(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kWavHeaderBytes) return std::nullopt;
    if (_tag(bytes, 0) != "RIFF" || _tag(bytes, 8) != "WAVE") return std::nullopt;

    // These defaults, mono 16-bit integer PCM, apply when no "fmt " chunk comes before the data.
    unsigned formatTag = 1;
    unsigned channels = 1;
    unsigned bits = 16;
    std::optional<std::size_t> dataStart;
    std::uint64_t dataSize = 0;
    // 64-bit offsets: a 32-bit chunk size near 4 GiB must not wrap around.
    std::uint64_t offset = 12;
    // Guarantees the 8 bytes of chunk id and size that the two reads below take unchecked.
    while (offset + 8 <= bytes.size()) {
        const auto at = static_cast<std::size_t>(offset);
        const std::string id = _tag(bytes, at);
        const std::uint32_t size = u32At(bytes, at + 4);
        if (id == "fmt ") {
            formatTag = fmtField(bytes, at + 8);
            channels = fmtField(bytes, at + 10);
            bits = fmtField(bytes, at + 22);
        } else if (id == "data") {
            dataStart = at + 8;
            dataSize = size;
            break;
        }
        // Chunk bodies are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
        offset += 8ull + size + (size & 1u);
    }
    if (!dataStart || channels == 0) return std::nullopt;

    // A declared size beyond the end of the file is cut to the bytes present. The loop condition
    // ensures dataStart <= bytes.size(), so the subtraction cannot wrap.
    const std::uint64_t usable = std::min<std::uint64_t>(dataSize, bytes.size() - *dataStart);
    const unsigned bytesPerSample = bits / 8;
    if (bytesPerSample == 0) return std::nullopt;
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(channels) * bytesPerSample;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo (4 bytes a frame) give 2
    // frames.
    const std::size_t frames = static_cast<std::size_t>(usable / frameBytes);

    std::vector<float> out(frames);
    std::size_t pos = *dataStart;
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (unsigned c = 0; c < channels; ++c, pos += bytesPerSample) sum += _sample(bytes, pos, bits, formatTag);
        out[i] = static_cast<float>(sum / channels);
    }
    return out;
}
