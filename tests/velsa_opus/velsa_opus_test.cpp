// SPDX-License-Identifier: MIT
// The codec library through its C ABI, loaded from the build tree like the app loads it.
#include "../../velsa_opus/velsa_opus.h" // the library is not a link dependency of the tests

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Loads the codec library at run time and calls it through three function pointers. Tests encode a
// sine tone with givenContainer, change or cut the container's bytes, and pass the result to
// decodeStatus, which also checks the output rules and frees the buffer. The pointers stay null if
// loading fails, so the fixture has to test them before a test body runs.
struct Api {
    decltype(&velsa_opus_encode) encode = nullptr;
    decltype(&velsa_opus_decode) decode = nullptr;
    decltype(&velsa_opus_free) release = nullptr;
};

// The static is initialised on the first call, so the library is opened once and later calls share
// the result. The handle is not closed, which keeps the function pointers valid for the rest of
// the process.
const Api &api()
{
    static const Api a = [] {
        Api r;
        void *h = dlopen(VELSA_BINARY_DIR "/libvelsa_opus.so", RTLD_NOW | RTLD_LOCAL);
        if (!h) return r;
        r.encode = reinterpret_cast<decltype(r.encode)>(dlsym(h, "velsa_opus_encode"));
        r.decode = reinterpret_cast<decltype(r.decode)>(dlsym(h, "velsa_opus_decode"));
        r.release = reinterpret_cast<decltype(r.release)>(dlsym(h, "velsa_opus_free"));
        return r;
    }();
    return a;
}

// The output is copied and then goes back through the library's own release function, because
// memory has to be freed by the side that allocated it.
Bytes givenContainer(std::size_t samples)
{
    std::vector<std::int16_t> s(samples);
    for (std::size_t i = 0; i < samples; ++i) s[i] = static_cast<std::int16_t>(6000 * std::sin(i * 0.07));
    std::uint8_t *out = nullptr;
    std::int32_t len = 0;
    EXPECT_EQ(api().encode(s.data(), static_cast<std::uint32_t>(s.size()), &out, &len), VELSA_OPUS_OK);
    Bytes b(out, out + len);
    api().release(out);
    return b;
}

// Decodes and frees; returns the status and sets *count.
std::int32_t decodeStatus(const Bytes &b, std::int32_t *count = nullptr)
{
    // Starts from a non-null junk pointer and −1 so that a failing decode has to write null and 0
    // itself; untouched outputs would fail the checks below.
    std::int16_t *out = reinterpret_cast<std::int16_t *>(0x1);
    std::int32_t n = -1;
    const std::int32_t status = api().decode(b.empty() ? nullptr : b.data(), static_cast<std::uint32_t>(b.size()), &out, &n);
    if (status == VELSA_OPUS_OK) {
        EXPECT_NE(out, nullptr);
        api().release(out);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0);
    }
    if (count) *count = n;
    return status;
}

// Writes little-endian whatever the host: 0x12345678 is stored as 78 56 34 12. The caller makes
// sure that four bytes exist at the offset.
void putU32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class VelsaOpus : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no null pointer is called.
    void SetUp() override
    {
        if (!api().encode || !api().decode || !api().release) FAIL() << "libvelsa_opus.so not loadable";
    }
};

} // namespace

TEST_F(VelsaOpus, Encode_Header_DocumentedLayout)
{
    const Bytes b = givenContainer(1000);
    ASSERT_GE(b.size(), std::size_t(VELSA_OPUS_HEADER_BYTES));
    EXPECT_EQ(std::memcmp(b.data(), "VEOP", 4), 0);
    EXPECT_EQ(b[4], VELSA_OPUS_CONTAINER_VERSION);
    EXPECT_EQ(b[5], 1);
    std::uint32_t rate, count, packets;
    std::memcpy(&rate, b.data() + 8, 4);
    std::memcpy(&count, b.data() + 12, 4);
    std::memcpy(&packets, b.data() + 20, 4);
    const unsigned preSkip = b[16] | (b[17] << 8);
    EXPECT_EQ(rate, 16000u);
    EXPECT_EQ(count, 1000u);
    // Rounds up to whole packets of 320 samples. With a preSkip of 104, for example, (1104 + 319)
    // / 320 = 4.
    EXPECT_EQ(packets, (1000 + preSkip + 319) / 320);
}

TEST_F(VelsaOpus, EncodeEmpty_NullInput_BufferToFree)
{
    std::uint8_t *out = nullptr;
    std::int32_t len = 0;
    ASSERT_EQ(api().encode(nullptr, 0, &out, &len), VELSA_OPUS_OK);
    ASSERT_NE(out, nullptr);
    Bytes b(out, out + len);
    api().release(out);
    std::int32_t count = -1;
    EXPECT_EQ(decodeStatus(b, &count), VELSA_OPUS_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(VelsaOpus, BadArguments_NonZeroStatusNothingReturned)
{
    std::uint8_t *out = nullptr;
    std::int32_t len = 0;
    EXPECT_EQ(api().encode(nullptr, 5, &out, &len), VELSA_OPUS_ERR_ARGUMENT);
    EXPECT_EQ(api().encode(nullptr, 0, nullptr, &len), VELSA_OPUS_ERR_ARGUMENT);
    std::int16_t one = 0;
    // Only one sample exists behind this pointer, so the size limit has to be checked before any
    // sample is read.
    EXPECT_EQ(api().encode(&one, VELSA_OPUS_MAX_SAMPLES + 1, &out, &len), VELSA_OPUS_ERR_TOO_LARGE);
    EXPECT_EQ(out, nullptr);
    std::int16_t *samples = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(api().decode(nullptr, 10, &samples, &count), VELSA_OPUS_ERR_ARGUMENT);
    EXPECT_EQ(api().decode(nullptr, 0, &samples, nullptr), VELSA_OPUS_ERR_ARGUMENT);
}

TEST_F(VelsaOpus, Decode_TamperedHeader_StatusNotCrash)
{
    const Bytes good = givenContainer(2000);
    struct Case {
        const char *name;
        std::size_t at;
        std::uint32_t value;
        bool u8;
        std::int32_t status;
    };
    // In the case that is off by one frame, the count needs one packet more than the unchanged
    // packet field states, so the two fields disagree.
    const std::vector<Case> cases{
        {"magic", 0, 'X', true, VELSA_OPUS_ERR_FORMAT},
        {"version 2", 4, 2, true, VELSA_OPUS_ERR_VERSION},
        {"stereo", 5, 2, true, VELSA_OPUS_ERR_FORMAT},
        {"flags", 6, 1, true, VELSA_OPUS_ERR_FORMAT},
        {"sample rate", 8, 48000, false, VELSA_OPUS_ERR_FORMAT},
        {"count over the cap", 12, 0xFFFFFFFFu, false, VELSA_OPUS_ERR_TOO_LARGE},
        {"count off by one frame", 12, 2000 + 320, false, VELSA_OPUS_ERR_FORMAT},
        {"packet count huge", 20, 0x7FFFFFFFu, false, VELSA_OPUS_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        if (c.u8) b[c.at] = static_cast<std::uint8_t>(c.value);
        else putU32(b, c.at, c.value);
        EXPECT_EQ(decodeStatus(b), c.status);
    }

    // A count that fits the cap and agrees with a huge packet count, in a tiny file.
    Bytes claim = good;
    // Leaves 6 bytes of payload. With both header fields raised consistently, only the missing
    // data can give the claim away.
    claim.resize(VELSA_OPUS_HEADER_BYTES + 6);
    const unsigned preSkip = claim[16] | (claim[17] << 8);
    putU32(claim, 12, VELSA_OPUS_MAX_SAMPLES);
    putU32(claim, 20, (VELSA_OPUS_MAX_SAMPLES + preSkip + 319) / 320);
    EXPECT_EQ(decodeStatus(claim), VELSA_OPUS_ERR_TRUNCATED);

    Bytes extra = good;
    extra.push_back(0);
    EXPECT_EQ(decodeStatus(extra), VELSA_OPUS_ERR_TRUNCATED);

    Bytes zeroPacket = good;
    zeroPacket[VELSA_OPUS_HEADER_BYTES] = 0;
    zeroPacket[VELSA_OPUS_HEADER_BYTES + 1] = 0;
    EXPECT_NE(decodeStatus(zeroPacket), VELSA_OPUS_OK);
}

TEST_F(VelsaOpus, Decode_EveryTruncation_NonZeroStatus)
{
    const Bytes good = givenContainer(3000);
    for (std::size_t len = 0; len < good.size(); ++len) {
        const Bytes cut(good.begin(), good.begin() + len);
        EXPECT_NE(decodeStatus(cut), VELSA_OPUS_OK) << len;
    }
}

TEST_F(VelsaOpus, Decode_RandomPayloadFlips_OkWithCountOrError)
{
    const Bytes good = givenContainer(4000);
    // The fixed seed repeats the same flips on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        for (int k = 0; k < 3; ++k) {
            // Offsets start at 4, so the magic stays whole but the rest of the header can be hit.
            // That is why a successful decode is compared with the count field of the changed
            // bytes and not with 4000.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(4, b.size() - 1)(rng);
            b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        std::int32_t count = -1;
        if (decodeStatus(b, &count) == VELSA_OPUS_OK) {
            std::uint32_t claimed;
            std::memcpy(&claimed, b.data() + 12, 4);
            EXPECT_EQ(static_cast<std::uint32_t>(count), claimed);
        }
    }
}
