// SPDX-License-Identifier: MIT
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "utils/audio/resampler.h"
#include "utils/audio/wav_file_reader.h"
#include "support/wav_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as WAV files store numbers: 0x3E80 becomes 80 3E. Bits above the sixteenth are
// dropped.
void putU16(Bytes &b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters without the terminator, so a shorter name needs its padding
// space, as in "fmt ".
void putTag(Bytes &b, const char *tag)
{
    b.insert(b.end(), tag, tag + 4);
}

// Builds 24 bytes: an 8-byte chunk header and 16 bytes of fields. The rate is fixed at 16000, and
// 16-bit stereo gives 64000 bytes a second and 4 bytes a frame. The values are not checked, which
// lets tests ask for zero channels or 4-bit samples.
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

// WAVE_FORMAT_EXTENSIBLE: the encoding is in the sub-format GUID's first two bytes.
Bytes extensibleFmt(unsigned subFormat, unsigned channels, unsigned bits)
{
    Bytes c;
    putTag(c, "fmt ");
    // The 16 common bytes, the 2-byte extension length and the 22 bytes it announces make 40.
    putU32(c, 40);
    putU16(c, 0xFFFE);
    putU16(c, channels);
    putU32(c, 16000);
    putU32(c, 16000 * channels * bits / 8);
    putU16(c, channels * bits / 8);
    putU16(c, bits);
    // The extension holds 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
    putU16(c, 22);
    putU16(c, bits);
    putU32(c, 0);
    putU16(c, subFormat);
    for (int i = 0; i < 14; ++i) c.push_back(0);
    return c;
}

// `declaredSize` lets the header claim a size other than the body's. No pad byte is added, so a
// caller with an odd body has to append it.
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
    // The RIFF size leaves out its own tag and size field, hence the 8. It is known once the
    // chunks are in, so the field is filled in last.
    const auto riff = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

Bytes le16(std::initializer_list<int> values)
{
    Bytes b;
    // Going through 16 bits keeps the two's complement pattern: -1000 is 0xFC18, stored as 18 FC.
    for (int v : values) putU16(b, static_cast<unsigned>(static_cast<std::uint16_t>(v)));
    return b;
}

// The bytes written to a file and read back a block at a time by WavFileReader: the samples,
// or none with the reason, as readWavFloatMono answers for the same bytes.
std::optional<std::vector<float>> readThroughFile(const Bytes &bytes, std::string *whyNot = nullptr)
{
    // Declared before the reader, so the reader is destroyed first and the directory is removed
    // after it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.wav"));
    QFile file(path);
    // An `ASSERT` would not compile here, since it returns without a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Closing flushes what Qt has buffered; the reader opens the path on its own and must find the
    // whole file.
    file.close();
    std::string why;
    const auto reader = WavFileReader::open(QFile::encodeName(path).toStdString(), why);
    if (whyNot) *whyNot = why;
    if (!reader) return std::nullopt;
    std::vector<float> out;
    // Blocks gather in the same vector until the reader reports the end.
    while (reader->readBlock(out)) {}
    return out;
}

} // namespace

TEST(PcmWav, Pcm16BytesToFloat32_KnownBytes_ScaledAndOddByteDropped)
{
    // Three little-endian samples, 0x8000, 0x7FFF and 0x0001, then a lone byte that makes no
    // sample. Dividing by 32768 is exact in a float, so the results can be compared with
    // `EXPECT_EQ`.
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
    // The RIFF size is 44 - 8 = 36. The bytes 80 3E are the rate 16000, and 00 7D are 32000 bytes
    // a second.
    const Bytes expected{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                         16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
                         2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(wav, expected);
}

TEST(PcmWav, Pcm16ToWav_OddBody_SizesAndBodyUnchangedNoPad)
{
    const Bytes pcm{1, 2, 3, 4, 5};
    const Bytes wav = pcm16ToWav(pcm);
    // 44 header bytes and 5 of body, with no pad byte; the RIFF size is therefore 49 - 8 = 41.
    ASSERT_EQ(wav.size(), 49u);
    EXPECT_EQ(wav[4], 41);
    EXPECT_EQ(wav[40], 5);
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), pcm);
}

TEST(PcmWav, ReadWavFloatMono_RoundTripOfPcm16ToWav_SamplesBack)
{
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
    // Low byte first: 0x800000 is the lowest value and gives -1, 0x7FFFFF is the highest, and
    // 0x400000 is half of full scale.
    Bytes pcm24{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40};
    Bytes pcm32;
    putU32(pcm32, 0x80000000u);
    putU32(pcm32, 0x40000000u);
    Bytes f32;
    for (float f : {0.25f, -1.5f}) {
        std::uint32_t u;
        // Copies the float's bit pattern; a conversion would turn 0.25 into 0.
        std::memcpy(&u, &f, 4);
        putU32(f32, u);
    }
    // Unsigned samples centred on 128: 0 gives -1, 255 gives 127/128, and 192 gives 64/128 = 0.5.
    Bytes pcm8{128, 0, 255, 192};
    Bytes oddChunkBody{'x', 'y', 'z'};
    // Declares 3 bytes. A reader that ignored the pad byte would look for the next chunk one byte
    // early and miss "data".
    Bytes oddChunk = chunk("LIST", oddChunkBody);
    oddChunk.push_back(0xEE); // pad byte after the odd-sized chunk
    // Claims 4000 bytes but carries 4, so two samples are expected.
    Bytes oversize = chunk("data", le16({1000, -1000}), 4000);
    Bytes f64;
    for (double d : {0.375, -2.0}) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        // Low half first, so that the eight bytes are little-endian as a whole.
        putU32(f64, static_cast<std::uint32_t>(u));
        putU32(f64, static_cast<std::uint32_t>(u >> 32));
    }

    // Stereo frames become their mean: 16384 and 0 give 8192, or 0.25. In the partial-frame case
    // 100 and 300 give 200, and the 5 has no partner and is dropped. A "fmt " chunk that follows
    // the data has no effect: its stereo 8-bit layout would give other samples.
    const std::vector<WavCase> cases{
        {"16-bit stereo averages channels", givenWav({fmtChunk(1, 2, 16), chunk("data", le16({16384, 0, -32768, 32767}))}), {0.25f, -0.5f / 32768.0f}},
        {"8-bit unsigned, 128 is zero", givenWav({fmtChunk(1, 1, 8), chunk("data", pcm8)}), {0.0f, -1.0f, 127.0f / 128.0f, 0.5f}},
        {"24-bit sign-extended", givenWav({fmtChunk(1, 1, 24), chunk("data", pcm24)}), {-1.0f, 8388607.0f / 8388608.0f, 0.5f}},
        {"32-bit integer", givenWav({fmtChunk(1, 1, 32), chunk("data", pcm32)}), {-1.0f, 0.5f}},
        {"32-bit float tag 3 unchanged", givenWav({fmtChunk(3, 1, 32), chunk("data", f32)}), {0.25f, -1.5f}},
        {"extensible tag reads as integer", givenWav({fmtChunk(0xFFFE, 1, 32), chunk("data", pcm32)}), {-1.0f, 0.5f}},
        {"odd chunk before data skips its pad byte",
         givenWav({fmtChunk(1, 1, 16), oddChunk, chunk("data", le16({8192}))}),
         {0.25f}},
        {"data size beyond the file gives the frames present", givenWav({fmtChunk(1, 1, 16), oversize}), {1000.0f / 32768.0f, -1000.0f / 32768.0f}},
        {"64-bit float", givenWav({fmtChunk(3, 1, 64), chunk("data", f64)}), {0.375f, -2.0f}},
        {"extensible with a float sub-format", givenWav({extensibleFmt(3, 1, 32), chunk("data", f32)}), {0.25f, -1.5f}},
        {"no fmt before data is 16-bit mono",
         givenWav({chunk("data", le16({-16384, 16384})), fmtChunk(1, 2, 8), Bytes(8, 0)}),
         {-0.5f, 0.5f}},
        {"partial trailing frame dropped", givenWav({fmtChunk(1, 2, 16), chunk("data", le16({100, 300, 5}))}), {200.0f / 32768.0f}},
    };
    for (const WavCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wav = c.wav;
        if (wav.size() < 44) wav.resize(44, 0); // keep the 44-byte minimum without touching data
        const auto out = readWavFloatMono(wav);
        // Stops here when there is no result, since the lines below look inside it.
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ((*out)[i], c.expected[i]) << i;
        // Compares the optionals exactly: reading from a file must give the same floats as reading
        // from memory, not just close ones.
        EXPECT_EQ(readThroughFile(wav), out) << "WavFileReader";
    }
}

TEST(PcmWav, ReadWavFloatMono_UnusableFiles_None)
{
    Bytes wrongMagic = pcm16ToWav(le16({1, 2}));
    wrongMagic[8] = 'X';
    // An empty WAV is 44 bytes long, so dropping one leaves it just below the minimum.
    Bytes short43 = pcm16ToWav({});
    short43.pop_back();
    Bytes notRiff = pcm16ToWav(le16({1, 2}));
    notRiff[0] = 'r';
    // The 40-byte body takes the file well past 44 bytes, so the missing data is the reason given,
    // not the length.
    Bytes noData = givenWav({fmtChunk(1, 1, 16), chunk("LIST", Bytes(40, 0))});
    Bytes noChannels = givenWav({fmtChunk(1, 0, 16), chunk("data", le16({1, 2, 3, 4}))});
    Bytes fourBits = givenWav({fmtChunk(1, 1, 4), chunk("data", le16({1, 2, 3, 4}))});
    Bytes twelveBits = givenWav({fmtChunk(1, 1, 12), chunk("data", le16({1000, 2000, 3000}))});
    Bytes muLaw = givenWav({fmtChunk(7, 1, 8), chunk("data", le16({1, 2, 3, 4}))});
    Bytes zeroRate = givenWav({fmtChunk(1, 1, 16), chunk("data", le16({1, 2, 3, 4}))});
    // The rate starts at byte 24: 12 bytes of RIFF header, 8 of chunk header, then tag and channel
    // count. 16000 fits in the two low bytes, so clearing those makes it 0.
    zeroRate[24] = zeroRate[25] = 0;
    // A chunk whose size jumps past the end ends the walk without data.
    Bytes hugeChunk = givenWav({fmtChunk(1, 1, 16), chunk("JUNK", Bytes(20, 0), 0xFFFFFFF0u), chunk("data", le16({1}))});

    struct Case {
        const char *name;
        Bytes bytes;
        const char *why;
    };
    const std::vector<Case> cases{
        {"empty", {}, "not a WAV file (too short)"},
        {"43 bytes", short43, "not a WAV file (too short)"},
        {"wrong WAVE", wrongMagic, "not a WAV file"},
        {"wrong RIFF", notRiff, "not a WAV file"},
        {"no data chunk", noData, "not a WAV file (no \"data\" chunk)"},
        {"zero channels", noChannels, "unsupported WAV channel count: 0"},
        {"4 bits per sample", fourBits, "unsupported WAV sample depth: 4-bit integer"},
        {"12 bits per sample", twelveBits, "unsupported WAV sample depth: 12-bit integer"},
        {"mu-law", muLaw, "unsupported WAV encoding (format tag 7)"},
        {"zero sample rate", zeroRate, "unsupported WAV sample rate: 0 Hz"},
        {"chunk size past the end", hugeChunk, "not a WAV file (no \"data\" chunk)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(readWavFloatMono(c.bytes, &why));
        EXPECT_EQ(why, c.why);
        // The reason is optional: leaving the pointer out must give the same refusal.
        EXPECT_FALSE(readWavFloatMono(c.bytes));
        std::string readerWhy;
        EXPECT_FALSE(readThroughFile(c.bytes, &readerWhy));
        EXPECT_EQ(readerWhy, c.why) << "WavFileReader";
    }
}

TEST(PcmWav, ReadWavFloatMono_ShortFmtChunkAtEnd_RangeErrorNotOverread)
{
    // The "fmt " header fits but its fields run past the end of the bytes.
    Bytes wav = givenWav({chunk("LIST", Bytes(20, 0))});
    // Still declares 16 bytes of fields after the cut to 12.
    Bytes fmt = fmtChunk(1, 1, 16);
    fmt.resize(8 + 12); // bits per sample (+22) lies beyond the end
    wav.insert(wav.end(), fmt.begin(), fmt.end());
    // The file has 12 + 28 + 20 = 60 bytes, so it can't be turned away as too short before the
    // chunk is reached.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_THROW(readWavFloatMono(wav), std::out_of_range);
    EXPECT_THROW(readAudioFloatMono(wav), std::out_of_range);
    EXPECT_THROW(readThroughFile(wav), std::out_of_range);
}

TEST(PcmWav, ReadAudioFloatMono_Container_DecodedSamplesScaled)
{
    std::vector<std::int16_t> tone(1600);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 300 * i / 16000.0));
    const Bytes container = encodeOpus(tone);
    // Opus is lossy, so the result is compared with the decoded samples rather than with `tone`.
    const auto decoded = decodeOpus(container);
    const auto out = readAudioFloatMono(container);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), tone.size());
    for (std::size_t i = 0; i < out->size(); i += 97) EXPECT_EQ((*out)[i], decoded[i] / 32768.0f);
}

TEST(PcmWav, ReadAudioFloatMono_MagicButUndecodable_None)
{
    for (const Bytes &bytes : {Bytes{'V', 'E', 'O', 'P'}, Bytes{'V', 'E', 'O', 'P', 1, 1, 0, 0, 9, 9, 9},
                               Bytes(100, 'V')}) {
        Bytes b = bytes;
        // Gives the block of 100 'V's the container's magic too, so that all three inputs are
        // taken for containers. The error that `decodeOpus` throws for the bare magic must come
        // out here as no result.
        std::memcpy(b.data(), "VEOP", 4);
        EXPECT_FALSE(readAudioFloatMono(b));
    }
}

// Any common rate, mono or stereo, integer or float, reads as the same 16-kHz mono signal:
// length kept, pitch kept, channels averaged.
TEST(PcmWav, ReadWavFloatMono_OtherRatesAndLayouts_ConvertedTo16kMono)
{
    constexpr double kSeconds = 1.5;
    // 1.5 s at 16 kHz is 24000 samples, whatever the source rate: 12000 samples at 8 kHz have to
    // double.
    const std::vector<float> expected = sineAt(103.0, kSeconds, 16000, 0.4);
    for (unsigned rate : {8000u, 22050u, 44100u, 48000u, 16000u}) {
        for (unsigned channels : {1u, 2u}) {
            for (WavSampleType type : {WavSampleType::Int16, WavSampleType::Float32}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels, "
                                                << (type == WavSampleType::Int16 ? "16-bit" : "float"));
                const std::vector<float> source = sineAt(103.0, kSeconds, rate, 0.4);
                // The sine is made afresh at the source rate, so its pitch in Hz matches
                // `expected` and the outputs can be compared sample by sample.
                const Bytes wav = wavOf(source, rate, channels, type);
                const auto out = readWavFloatMono(wav);
                ASSERT_TRUE(out);
                ASSERT_EQ(out->size(), expected.size());
                // Block by block from the file: the same samples (1.5 s spans several blocks).
                EXPECT_EQ(readThroughFile(wav), out) << "WavFileReader";
                // Away from the edges (filter run-in) the samples follow the 16-kHz sine.
                double worst = 0;
                // Leaves out 800 samples, or 50 ms, at both ends. Adding to `i` rather than
                // subtracting from the size avoids unsigned wrap-around on a short result.
                for (std::size_t i = 800; i + 800 < out->size(); ++i)
                    worst = std::max(worst, std::abs(static_cast<double>((*out)[i]) - expected[i]));
                EXPECT_LT(worst, 2e-3);
            }
        }
    }
}

TEST(Resampler, Streaming_AnyBlockSizes_EqualsOneShot)
{
    const std::vector<float> source = sineAt(440.0, 2.0, 44100);
    const std::vector<float> whole = resampleTo16k(source, 44100);
    // Two seconds make 88200 samples at 44100 Hz and 32000 at 16 kHz.
    EXPECT_EQ(whole.size(), 32000u);
    Resampler resampler(44100);
    std::vector<float> streamed;
    std::size_t at = 0;
    // Uneven blocks, from one sample to 20000, put the seams at awkward places. They take 24437
    // samples, and the remaining 63763 go in one push after the loop.
    for (std::size_t block : {1u, 7u, 4096u, 333u, 20000u}) {
        const std::size_t n = std::min(block, source.size() - at);
        resampler.push(std::span(source).subspan(at, n), streamed);
        at += n;
    }
    resampler.push(std::span(source).subspan(at), streamed);
    // Has to come after the last push: it completes the output, and the lengths are compared after
    // it.
    resampler.finish(streamed);
    ASSERT_EQ(streamed.size(), whole.size());
    // A small tolerance rather than equality, since the block sizes may change the rounding.
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(streamed[i], whole[i], 1e-6) << i;
}

TEST(Resampler, RateOutsideRange_Refused)
{
    // Zero, a negative rate, and values such as 999 and 384001 are refused when the object is
    // built, before any sample is pushed.
    for (double rate : {0.0, 999.0, 384001.0, -16000.0}) {
        SCOPED_TRACE(rate);
        // The braces matter: `Resampler(rate)` as a statement would declare a new variable named
        // `rate` instead of building a resampler from the value.
        EXPECT_THROW(Resampler{rate}, std::invalid_argument);
    }
}
