// SPDX-License-Identifier: MIT
#include "utils/audio/pcm_wav.h"
#include "utils/audio/audio_format.h"

#include "utils/audio/opus_codec.h"
#include "utils/audio/resampler.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Turns clip bytes into mono float samples at 16 kHz, and wraps raw PCM in a WAV header. A clip
// with the Opus container mark goes to the codec; anything else is parsed as RIFF, where the chunk
// walk fills a WavFormat, problem() vets it, and only then are frames decoded, averaged to one
// channel and resampled if needed. That order matters, because the frame decoder relies on a
// format that problem() accepted. Rejected input gives nullopt and a reason, while a "fmt " chunk
// cut off by the end of the bytes throws std::out_of_range.
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint32_t kSampleRateHz = pcm::kSampleRateHz;

std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A "fmt " field; one past the end of the bytes is the caller's range error.
std::uint16_t fmtField(std::span<const std::uint8_t> b, std::size_t at)
{
    // The order matters: once at is known to be within b, the subtraction cannot wrap.
    if (at > b.size() || b.size() - at < 2)
        throw std::out_of_range("WAV \"fmt \" chunk ends past the end of the file (field at chunk offset " + std::to_string(at) + ")");
    return u16At(b, at);
}

std::uint32_t fmtField32(std::span<const std::uint8_t> b, std::size_t at)
{
    if (at > b.size() || b.size() - at < 4)
        throw std::out_of_range("WAV \"fmt \" chunk ends past the end of the file (field at chunk offset " + std::to_string(at) + ")");
    return u32At(b, at);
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

// One sample at `pos` as a float; the caller guarantees bits/8 bytes are there and the format
// has no problem().
float _sample(std::span<const std::uint8_t> view, std::size_t pos, unsigned bits, unsigned formatTag)
{
    if (formatTag == 3) {
        if (bits == 64) {
            const std::uint64_t u = u32At(view, pos) | (static_cast<std::uint64_t>(u32At(view, pos + 4)) << 32);
            return static_cast<float>(std::bit_cast<double>(u));
        }
        return std::bit_cast<float>(u32At(view, pos));
    }
    switch (bits) {
    case 16:
        // Full scale is divided by 2^15, so -32768 becomes exactly -1.0 and 32767 stays just under
        // 1.0.
        return static_cast<float>(static_cast<std::int16_t>(u16At(view, pos)) / 32768.0);
    case 8:
        // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0 and 255
        // gives about 0.992.
        return static_cast<float>((static_cast<int>(view[pos]) - 128) / 128.0);
    case 24: {
        std::int32_t v = view[pos] | (view[pos + 1] << 8) | (view[pos + 2] << 16);
        // Extends the sign from bit 23: FF FF FF reads as 16777215, and subtracting 16777216 gives
        // -1.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(v / 8388608.0);
    }
    default: // 32
        return static_cast<float>(static_cast<std::int32_t>(u32At(view, pos)) / 2147483648.0);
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
    // Integer division drops an odd trailing byte.
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(static_cast<std::int16_t>(u16At(bytes, 2 * i)) / 32768.0);
    return out;
}

std::vector<std::uint8_t> pcm16ToWav(std::span<const std::uint8_t> pcm)
{
    // The RIFF size field is 32 bits; a longer body cannot be described (45 min is 86 MB).
    if (pcm.size() > 0xFFFFFFFFull - 36) throw std::length_error("pcm16ToWav: PCM too long for a WAV file");
    const auto n = static_cast<std::uint32_t>(pcm.size());
    std::vector<std::uint8_t> wav(kWavHeaderBytes + pcm.size());
    std::uint8_t *h = wav.data();
    std::memcpy(h, "RIFF", 4);
    // RIFF counts what follows this field, 44 - 8 header bytes plus the body: 32000 bytes of PCM
    // give 32036.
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
    if (!pcm.empty()) std::memcpy(h + kWavHeaderBytes, pcm.data(), pcm.size());
    return wav;
}

std::optional<std::vector<float>> readAudioFloatMono(std::span<const std::uint8_t> bytes, std::string *whyNot)
{
    // The leading mark decides, not a file name; the codec already delivers 16 kHz mono, so this
    // path needs neither mixing nor resampling.
    if (!looksLikeOpusContainer(bytes)) return readWavFloatMono(bytes, whyNot);
    std::vector<std::int16_t> samples;
    try {
        samples = decodeOpus(bytes);
    } catch (const std::exception &e) {
        if (whyNot) *whyNot = std::string("clip does not decode: ") + e.what();
        return std::nullopt;
    }
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i] / 32768.0);
    return out;
}

std::string WavFormat::problem() const
{
    // Zero channels would make appendFrames divide by zero.
    if (channels == 0 || channels > 64) return "unsupported WAV channel count: " + std::to_string(channels);
    if (formatTag == 1) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return "unsupported WAV sample depth: " + std::to_string(bits) + "-bit integer";
    } else if (formatTag == 3) {
        if (bits != 32 && bits != 64) return "unsupported WAV sample depth: " + std::to_string(bits) + "-bit float";
    } else {
        return "unsupported WAV encoding (format tag " + std::to_string(formatTag) + ")";
    }
    if (!Resampler::acceptsRate(sampleRateHz)) return "unsupported WAV sample rate: " + std::to_string(sampleRateHz) + " Hz";
    return {};
}

// The chunk starts at its id, so body fields sit 8 bytes further in, and at least those 8 header
// bytes must be present because the size is read unchecked. The result may be unsupported;
// problem() decides that.
WavFormat readWavFmtChunk(std::span<const std::uint8_t> chunk)
{
    WavFormat format;
    const std::uint32_t size = u32At(chunk, 4);
    format.formatTag = fmtField(chunk, 8);
    format.channels = fmtField(chunk, 10);
    format.sampleRateHz = fmtField32(chunk, 12);
    format.bits = fmtField(chunk, 22);
    // WAVE_FORMAT_EXTENSIBLE names the real encoding in the first two bytes of its sub-format
    // GUID (24 bytes into the chunk body); without one it is integer PCM.
    if (format.formatTag == 0xFFFE) format.formatTag = size >= 40 && chunk.size() >= 8 + 26 ? u16At(chunk, 8 + 24) : 1u;
    return format;
}

namespace {

// appendWavFramesMono for one encoding, which the compiler then folds into the loop.
template<unsigned Bits, unsigned FormatTag>
void appendFrames(std::span<const std::uint8_t> data, unsigned channels, std::vector<float> &out)
{
    constexpr unsigned bytesPerSample = Bits / 8;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo hold two frames of 4 bytes.
    // The channel count must not be zero.
    const std::size_t frames = data.size() / (bytesPerSample * channels);
    const std::size_t at = out.size();
    // Appends, so a caller can feed a long recording in pieces, provided each piece ends on a
    // frame boundary.
    out.resize(at + frames);
    float *to = out.data() + at;
    std::size_t pos = 0;
    if (channels == 1) {
        // sum / 1 is sum: the division is left out, nothing else.
        for (std::size_t i = 0; i < frames; ++i, pos += bytesPerSample) {
            double sum = 0.0;
            sum += _sample(data, pos, Bits, FormatTag);
            to[i] = static_cast<float>(sum);
        }
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        // The mean of the channels, so two at full scale do not exceed it: 0.5 and -0.25 give
        // 0.125.
        double sum = 0.0;
        for (unsigned c = 0; c < channels; ++c, pos += bytesPerSample) sum += _sample(data, pos, Bits, FormatTag);
        to[i] = static_cast<float>(sum / channels);
    }
}

} // namespace

void appendWavFramesMono(std::span<const std::uint8_t> data, const WavFormat &format, std::vector<float> &out)
{
    // The format is turned into template arguments once per call, outside the sample loop. The
    // fallback cases take 32-bit, correct only for formats that passed problem().
    if (format.formatTag == 3) {
        if (format.bits == 64) return appendFrames<64, 3>(data, format.channels, out);
        return appendFrames<32, 3>(data, format.channels, out);
    }
    switch (format.bits) {
    case 16: return appendFrames<16, 1>(data, format.channels, out);
    case 8: return appendFrames<8, 1>(data, format.channels, out);
    case 24: return appendFrames<24, 1>(data, format.channels, out);
    default: return appendFrames<32, 1>(data, format.channels, out);
    }
}

std::optional<std::vector<float>> readWavFloatMono(std::span<const std::uint8_t> bytes, std::string *whyNot)
{
    const auto fail = [whyNot](std::string why) -> std::optional<std::vector<float>> {
        if (whyNot) *whyNot = std::move(why);
        return std::nullopt;
    };
    if (bytes.size() < kWavHeaderBytes) return fail("not a WAV file (too short)");
    if (_tag(bytes, 0) != "RIFF" || _tag(bytes, 8) != "WAVE") return fail("not a WAV file");

    WavFormat format;
    std::optional<std::size_t> dataStart;
    std::uint64_t dataSize = 0;
    // 64-bit offsets: a 32-bit chunk size near 4 GiB must not wrap around.
    std::uint64_t offset = 12;
    // Needs a full 8-byte chunk header; unknown chunks are stepped over. The walk stops at the
    // first "data" chunk, so a "fmt " chunk placed after it is not seen.
    while (offset + 8 <= bytes.size()) {
        const auto at = static_cast<std::size_t>(offset);
        const std::string id = _tag(bytes, at);
        const std::uint32_t size = u32At(bytes, at + 4);
        if (id == "fmt ") {
            format = readWavFmtChunk(bytes.subspan(at));
        } else if (id == "data") {
            dataStart = at + 8;
            dataSize = size;
            break;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 moves on
        // by 14.
        offset += 8ull + size + (size & 1u);
    }
    if (!dataStart) return fail("not a WAV file (no \"data\" chunk)");
    if (std::string problem = format.problem(); !problem.empty()) return fail(std::move(problem));

    // The declared size may run past the end, as in a recording cut short; only bytes really
    // present are decoded. The loop condition keeps dataStart at or below bytes.size(), so the
    // subtraction cannot wrap.
    const std::uint64_t usable = std::min<std::uint64_t>(dataSize, bytes.size() - *dataStart);
    std::vector<float> out;
    appendWavFramesMono(bytes.subspan(*dataStart, static_cast<std::size_t>(usable)), format, out);
    // Already at the target rate, so the samples are returned untouched.
    if (format.sampleRateHz == Resampler::kOutputRateHz) return out;
    return resampleTo16k(out, format.sampleRateHz);
}
