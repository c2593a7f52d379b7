// SPDX-License-Identifier: MIT
#include "services/audio/opus_codec.h"
#include "services/audio/pcm_wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as RIFF files need. Bits above the lowest 16 are dropped.
void putU16(Bytes &b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters and no terminator, so the tag must have at least four; "fmt "
// needs its trailing space.
void putTag(Bytes &b, const char *tag)
{
    b.insert(b.end(), tag, tag + 4);
}

// Builds a complete 24-byte format chunk for 16 kHz: an 8-byte header and 16 bytes of fields. Byte
// rate and frame size use integer division, so 12-bit mono gets a frame size of 1 byte and 4-bit
// mono gets 0.
Bytes fmtChunk(unsigned formatTag, unsigned channels, unsigned bits)
{
    Bytes c;
    putTag(c, "fmt ");
    putU32(c, 16);
    putU16(c, formatTag);
    putU16(c, channels);
    putU32(c, 16000);
    putU32(c, 16000 * channels * bits / 8);
    putU16(c, channels * bits / 8);
    putU16(c, bits);
    return c;
}

// declaredSize lets a test write a size that disagrees with the body. No pad byte is added after
// an odd body, so the caller must append one where the reader expects it.
Bytes chunk(const char *tag, const Bytes &body, std::optional<std::uint32_t> declaredSize = std::nullopt)
{
    Bytes c;
    putTag(c, tag);
    putU32(c, declaredSize.value_or(static_cast<std::uint32_t>(body.size())));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// "RIFF" size "WAVE" followed by the given chunks, padded to at least 44 bytes when asked.
Bytes givenWav(const std::vector<Bytes> &chunks)
{
    Bytes b;
    putTag(b, "RIFF");
    putU32(b, 0); // patched below
    putTag(b, "WAVE");
    for (const Bytes &c : chunks) b.insert(b.end(), c.begin(), c.end());
    // The RIFF size leaves out the tag and the size field itself, hence the 8. It is known only
    // once the chunks are in place. memcpy writes it in host byte order, which fits the format on
    // little-endian machines.
    const auto riff = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

Bytes le16(std::initializer_list<int> values)
{
    Bytes b;
    // Converting through uint16_t gives negative values their two's complement bits: -16384
    // becomes 0xC000 and is stored as 00 C0.
    for (int v : values) putU16(b, static_cast<unsigned>(static_cast<std::uint16_t>(v)));
    return b;
}

} // namespace

TEST(PcmWav, Pcm16BytesToFloat32_KnownBytes_ScaledAndOddByteDropped)
{
    // Three little-endian samples and a stray byte: 00 80 is -32768, FF 7F is 32767 and 01 00 is
    // 1. Division is by 32768, so the lowest value maps to exactly -1 while the highest stays just
    // under 1.
    const Bytes bytes{0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0x42};
    const std::vector<float> out = pcm16BytesToFloat32(bytes);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 32767.0f / 32768.0f);
    EXPECT_EQ(out[2], 1.0f / 32768.0f);

    EXPECT_EQ(pcm16BytesToFloat32(Bytes{0x00, 0x80, 0x12}).size(), 1u);
    EXPECT_TRUE(pcm16BytesToFloat32({}).empty());
    // A view into a larger buffer is read from its own start.
    EXPECT_EQ(pcm16BytesToFloat32(std::span(bytes).subspan(2, 2)), std::vector<float>{32767.0f / 32768.0f});
}

TEST(PcmWav, Pcm16ToWav_Empty_ExactHeader)
{
    const Bytes wav = pcm16ToWav({});
    // 36 is the 44-byte header less the first 8 bytes. 0x3E80 is 16000 samples per second and
    // 0x7D00 is 32000 bytes per second, followed by 2 bytes per frame and 16 bits per sample.
    const Bytes expected{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                         16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
                         2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(wav, expected);
}

TEST(PcmWav, Pcm16ToWav_OddBody_SizesAndBodyUnchangedNoPad)
{
    const Bytes pcm{1, 2, 3, 4, 5};
    const Bytes wav = pcm16ToWav(pcm);
    ASSERT_EQ(wav.size(), 49u);
    // The RIFF size is 36 + 5 = 41 and the data size at offset 40 is 5. Both fit in one byte, so
    // checking the lowest byte of each field is enough.
    EXPECT_EQ(wav[4], 41);
    EXPECT_EQ(wav[40], 5);
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), pcm);
}

TEST(PcmWav, ReadWavFloatMono_RoundTripOfPcm16ToWav_SamplesBack)
{
    // Includes both ends of the 16-bit range, and the ten data bytes bring the file to 54, above
    // the 44-byte minimum of the reader.
    const Bytes pcm = le16({0, 16384, -16384, 32767, -32768});
    const auto out = readWavFloatMono(pcm16ToWav(pcm));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, pcm16BytesToFloat32(pcm));
}

struct WavCase {
    const char *name;
    Bytes wav;
    std::vector<float> expected;
};

TEST(PcmWav, ReadWavFloatMono_Variants_ExpectedSamples)
{
    // Three 24-bit samples, low byte first: the minimum -8388608, the maximum 8388607, and
    // 0x400000, which is half of full scale. The first one reads as positive unless the sign bit
    // is extended.
    Bytes pcm24{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40};
    Bytes pcm32;
    putU32(pcm32, 0x80000000u);
    putU32(pcm32, 0x40000000u);
    Bytes f32;
    for (float f : {0.25f, -1.5f}) {
        std::uint32_t u;
        // Copies the bit pattern of the float into an integer so that putU32 can write it; a plain
        // conversion would turn 0.25 into 0.
        std::memcpy(&u, &f, 4);
        putU32(f32, u);
    }
    // 8-bit samples are unsigned around 128, so a value v means (v - 128) / 128: 192 gives 0.5 and
    // 0 gives -1.
    Bytes pcm8{128, 0, 255, 192};
    Bytes oddChunkBody{'x', 'y', 'z'};
    Bytes oddChunk = chunk("LIST", oddChunkBody);
    oddChunk.push_back(0xEE); // pad byte after the odd-sized chunk
    // Declares 4000 bytes but carries 4, so the reader has to limit itself to the two samples that
    // are there.
    Bytes oversize = chunk("data", le16({1000, -1000}), 4000);
    Bytes twelve = chunk("data", le16({1000, 2000, 3000}));
    Bytes f64;
    // Sixteen bytes make two 64-bit samples. Their content is non-zero, so a result of zeros shows
    // that the format was silenced and not decoded.
    for (int i = 0; i < 16; ++i) f64.push_back(0x3F);

    // Channels are averaged: 16384 and 0 give 8192, or 0.25. The 12-bit case divides 6 data bytes
    // by a 1-byte frame and expects six zeros. In the case without a leading format chunk, the
    // later 8-bit stereo one must have no effect, because the data has already been reached.
    const std::vector<WavCase> cases{
        {"16-bit stereo averages channels", givenWav({fmtChunk(1, 2, 16), chunk("data", le16({16384, 0, -32768, 32767}))}),
         {0.25f, -0.5f / 32768.0f}},
        {"8-bit unsigned, 128 is zero", givenWav({fmtChunk(1, 1, 8), chunk("data", pcm8)}),
         {0.0f, -1.0f, 127.0f / 128.0f, 0.5f}},
        {"24-bit sign-extended", givenWav({fmtChunk(1, 1, 24), chunk("data", pcm24)}),
         {-1.0f, 8388607.0f / 8388608.0f, 0.5f}},
        {"32-bit integer", givenWav({fmtChunk(1, 1, 32), chunk("data", pcm32)}), {-1.0f, 0.5f}},
        {"32-bit float tag 3 unchanged", givenWav({fmtChunk(3, 1, 32), chunk("data", f32)}), {0.25f, -1.5f}},
        {"extensible tag reads as integer", givenWav({fmtChunk(0xFFFE, 1, 32), chunk("data", pcm32)}), {-1.0f, 0.5f}},
        {"odd chunk before data skips its pad byte",
         givenWav({fmtChunk(1, 1, 16), oddChunk, chunk("data", le16({8192}))}), {0.25f}},
        {"data size beyond the file gives the frames present", givenWav({fmtChunk(1, 1, 16), oversize}),
         {1000.0f / 32768.0f, -1000.0f / 32768.0f}},
        {"12-bit gives silence of the computed length", givenWav({fmtChunk(1, 1, 12), twelve}), {0, 0, 0, 0, 0, 0}},
        {"64-bit float gives silence", givenWav({fmtChunk(3, 1, 64), chunk("data", f64)}), {0, 0}},
        {"no fmt before data is 16-bit mono",
         givenWav({chunk("data", le16({-16384, 16384})), fmtChunk(1, 2, 8), Bytes(8, 0)}), {-0.5f, 0.5f}},
        {"partial trailing frame dropped", givenWav({fmtChunk(1, 2, 16), chunk("data", le16({100, 300, 5}))}),
         {200.0f / 32768.0f}},
    };
    for (const WavCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wav = c.wav;
        if (wav.size() < 44) wav.resize(44, 0); // keep the 44-byte minimum without touching data
        const auto out = readWavFloatMono(wav);
        ASSERT_TRUE(out);
        // Stops before the loop when the lengths differ, since the loop indexes the output by the
        // expected size.
        ASSERT_EQ(out->size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ((*out)[i], c.expected[i]) << i;
    }
}

TEST(PcmWav, ReadWavFloatMono_UnusableFiles_None)
{
    Bytes wrongMagic = pcm16ToWav(le16({1, 2}));
    // Offset 8 is the first letter of "WAVE", after the RIFF tag and the size.
    wrongMagic[8] = 'X';
    Bytes short43 = pcm16ToWav({});
    short43.pop_back();
    Bytes notRiff = pcm16ToWav(le16({1, 2}));
    notRiff[0] = 'r';
    // The 40-byte filler takes this file well past 44 bytes, so it is rejected for lacking a data
    // chunk and not for being short.
    Bytes noData = givenWav({fmtChunk(1, 1, 16), chunk("LIST", Bytes(40, 0))});
    // Zero channels and 4-bit samples both give a frame size of 0 bytes, which cannot be used to
    // divide the data into frames.
    Bytes noChannels = givenWav({fmtChunk(1, 0, 16), chunk("data", le16({1, 2, 3, 4}))});
    Bytes fourBits = givenWav({fmtChunk(1, 1, 4), chunk("data", le16({1, 2, 3, 4}))});
    // A chunk whose size jumps past the end ends the walk without data.
    Bytes hugeChunk = givenWav({fmtChunk(1, 1, 16), chunk("JUNK", Bytes(20, 0), 0xFFFFFFF0u), chunk("data", le16({1}))});

    const std::vector<std::pair<const char *, Bytes>> cases{
        {"empty", {}},
        {"43 bytes", short43},
        {"wrong WAVE", wrongMagic},
        {"wrong RIFF", notRiff},
        {"no data chunk", noData},
        {"zero channels", noChannels},
        {"4 bits per sample", fourBits},
        {"chunk size past the end", hugeChunk},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readWavFloatMono(bytes));
    }
}

TEST(PcmWav, ReadWavFloatMono_ShortFmtChunkAtEnd_RangeErrorNotOverread)
{
    // The "fmt " header fits but its fields run past the end of the bytes.
    Bytes wav = givenWav({chunk("LIST", Bytes(20, 0))});
    Bytes fmt = fmtChunk(1, 1, 16);
    // Keeps the header, format, channels, sample rate and byte rate, which end at offset 20 of the
    // chunk. The declared size still says 16.
    fmt.resize(8 + 12); // bits per sample (+22) lies beyond the end
    wav.insert(wav.end(), fmt.begin(), fmt.end());
    ASSERT_GE(wav.size(), 44u);
    // This damage is reported by an exception, unlike the unusable files above that give an empty
    // result. readAudioFloatMono must let it through, so callers have to handle both outcomes.
    EXPECT_THROW(readWavFloatMono(wav), std::out_of_range);
    EXPECT_THROW(readAudioFloatMono(wav), std::out_of_range);
}

TEST(PcmWav, ReadAudioFloatMono_Container_DecodedSamplesScaled)
{
    std::vector<std::int16_t> tone(1600);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 300 * i / 16000.0));
    const Bytes container = encodeOpus(tone);
    // Opus is lossy, so the tone itself is no exact reference. The expected samples come from
    // decoding the same container directly, which leaves only the scaling to be checked.
    const auto decoded = decodeOpus(container);
    const auto out = readAudioFloatMono(container);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), tone.size());
    // Dividing a 16-bit value by 32768 is exact in float, so plain equality works. A step of 97
    // samples the signal across its length without a check per sample.
    for (std::size_t i = 0; i < out->size(); i += 97) EXPECT_EQ((*out)[i], decoded[i] / 32768.0f);
}

TEST(PcmWav, ReadAudioFloatMono_MagicButUndecodable_None)
{
    for (const Bytes &bytes : {Bytes{'V', 'E', 'O', 'P'}, Bytes{'V', 'E', 'O', 'P', 1, 1, 0, 0, 9, 9, 9},
                               Bytes(100, 'V')}) {
        Bytes b = bytes;
        // Forces the magic onto the front of each case, so the 100-byte one becomes the magic
        // followed by 96 filler bytes. The inputs must have at least four bytes for this copy.
        std::memcpy(b.data(), "VEOP", 4);
        // Data with the right magic that cannot be decoded must give an empty result, not an
        // exception that reaches the caller.
        EXPECT_FALSE(readAudioFloatMono(b));
    }
}
