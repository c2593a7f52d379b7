// SPDX-License-Identifier: MIT
#include "utils/audio/opus_codec.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tone that climbs from 150 Hz towards 3150 Hz. The phase is summed step by step, so the
// changing pitch causes no jumps in the wave.
std::vector<std::int16_t> givenSweep(std::size_t n)
{
    std::vector<std::int16_t> s(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hz = 150 + 3000.0 * i / std::max<std::size_t>(n, 1);
        phase += 2 * M_PI * hz / 16000.0;
        s[i] = static_cast<std::int16_t>(9000 * std::sin(phase));
    }
    return s;
}

// Waveform SNR in dB of `decoded` against `reference` (same length, same alignment).
double snrDb(const std::vector<std::int16_t> &reference, const std::vector<std::int16_t> &decoded)
{
    // An error of a tenth of the amplitude gives a power ratio of 100, or 20 dB. Identical signals
    // leave no noise and give infinity.
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double d = double(reference[i]) - decoded[i];
        signal += double(reference[i]) * reference[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / noise);
}

// LibriVox read speech from Debian's pocketsphinx-testdata (16 kHz mono 16-bit WAV).
std::vector<std::int16_t> speechFixture()
{
    std::ifstream in("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
                     std::ios::binary);
    // A file that can't be opened leaves this empty, and the empty result tells the tests that
    // there is no speech to use.
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() <= 44) return {};
    // Skips a 44-byte header; a trailing odd byte is lost in the division. The copy below takes
    // the samples in the machine's own byte order, so it needs a little-endian one.
    std::vector<std::int16_t> s((bytes.size() - 44) / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
}

} // namespace

TEST(OpusCodec, LooksLikeOpusContainer_Table)
{
    const std::vector<std::pair<Bytes, bool>> cases{
        {{}, false},
        {{'V', 'E', 'O'}, false},
        {{'R', 'I', 'F', 'F'}, false},
        {{'v', 'e', 'o', 'p'}, false},
        {{'V', 'E', 'O', 'P'}, true},
        {{'V', 'E', 'O', 'P', 0, 1, 2}, true},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(looksLikeOpusContainer(bytes), expected) << std::string(bytes.begin(), bytes.end());
}

TEST(OpusCodec, Exception_TextForm_CarriesCodeAndOperation)
{
    const OpusCodecException e(7, "decode");
    EXPECT_STREQ(e.what(), "OpusCodecException: decode failed (code 7)");
    EXPECT_EQ(e.code, 7);
    EXPECT_EQ(e.operation, "decode");
}

TEST(OpusCodec, DecodeOpus_LibraryStatus_PassedOnInException)
{
    try {
        decodeOpus(Bytes{'V', 'E', 'O', 'P'});
        FAIL() << "no exception";
    } catch (const OpusCodecException &e) {
        EXPECT_EQ(e.operation, "decode");
        // The exact code is the library's affair; the test asks that it is not zero and that the
        // text repeats it.
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(std::string(e.what()), "OpusCodecException: decode failed (code " + std::to_string(e.code) + ")");
    }
    EXPECT_THROW(decodeOpus({}), OpusCodecException);
}

TEST(OpusCodec, EncodeDecode_RoundTrip_ExactLengthAndMagic)
{
    // Covers nothing, a single sample, both neighbours of 320, and a long input that is no
    // multiple of it (50 × 320 + 7).
    for (std::size_t n : {0u, 1u, 103u, 319u, 320u, 321u, 16007u}) {
        SCOPED_TRACE(n);
        const auto samples = givenSweep(n);
        const Bytes container = encodeOpus(samples);
        EXPECT_TRUE(looksLikeOpusContainer(container));
        EXPECT_EQ(decodeOpus(container).size(), n);
    }
}

TEST(OpusCodec, EncodeDecode_Speech_FaithfulWaveform)
{
    const auto speech = speechFixture();
    if (speech.empty()) VELSA_SKIP_WITHOUT_INSTALL("pocketsphinx-testdata not installed");
    const Bytes container = encodeOpus(speech);
    const auto decoded = decodeOpus(container);
    // Must come before the SNR, which indexes `decoded` by the length of `speech`.
    ASSERT_EQ(decoded.size(), speech.size());
    // Aligned output (the look-ahead is dropped), so the waveform error is small: about 16 dB
    // here; a misaligned decode would sit near 0 dB.
    EXPECT_GT(snrDb(speech, decoded), 14.0);
    // Bits per second of sound: 5000 bytes for 16000 samples would be exactly 40 kbps and fail.
    const double kbps = container.size() * 8.0 / (speech.size() / 16000.0) / 1000.0;
    EXPECT_LT(kbps, 40.0);
}

// Fed in pieces of any size (a capture's chunks), the stream gives the one-shot encoding's bytes.
TEST(OpusCodec, EncodeStream_AnyPieces_SameBytesAsOneShot)
{
    std::vector<std::int16_t> speech = speechFixture();
    // Without the recording the sweep takes its place, so this test still runs.
    if (speech.empty()) speech = givenSweep(48000);
    const Bytes oneShot = encodeOpus(speech);
    for (std::size_t piece : {1u, 319u, 320u, 2048u, 7001u}) {
        SCOPED_TRACE(piece);
        OpusEncodeStream stream;
        // The last piece is cut to what remains: 48000 samples in pieces of 7001 end with one of
        // 5994.
        for (std::size_t at = 0; at < speech.size(); at += piece)
            stream.write(std::span(speech).subspan(at, std::min(piece, speech.size() - at)));
        EXPECT_EQ(stream.written(), speech.size());
        EXPECT_TRUE(stream.finish() == oneShot);
    }
    // A stream finished without input matches the encoding of no samples, and it refuses writes
    // after that.
    OpusEncodeStream empty;
    EXPECT_EQ(empty.finish(), encodeOpus({}));
    EXPECT_THROW(empty.write(speech), std::logic_error);
}
