// SPDX-License-Identifier: MIT
#include "services/affect/arvomini_service.h"

#include "services/onnx/fake_session.h"
#include "support/case_names.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {
// Samples hold their own index, so each run's first value is the window's offset.
std::vector<float> givenIndexedSamples(size_t n)
{
    // A float holds whole numbers exactly up to 16,777,216. The longest input here has 4,000,000
    // samples, so each offset can be read back without rounding.
    std::vector<float> s(n);
    std::iota(s.begin(), s.end(), 0.0f);
    return s;
}

TensorOutputs adv(float a, float d, float v)
{
    // The shape is one row of three values, arousal, dominance and valence, as the service expects
    // from the output named "adv".
    TensorOutputs out;
    out["adv"] = {{1, 3}, {a, d, v}};
    return out;
}

// [offset, end) of every run the fake saw.
std::vector<std::pair<int64_t, int64_t>> windowsOf(const FakeSession &session)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto &call : session.calls) {
        // Works only for input from givenIndexedSamples(), where the first value of a run is its
        // offset. The length comes from the second dimension of the shape.
        const auto offset = static_cast<int64_t>(call.at(0).values.front());
        out.emplace_back(offset, offset + call.at(0).shape.at(1));
    }
    return out;
}

// An input length with the windows it must produce. A confidence is expected only where there are
// at least two windows, since a spread needs two values.
struct WindowCase {
    const char *name;
    size_t samples;
    std::vector<std::pair<int64_t, int64_t>> windows;  // after the whole-clip run
    bool hasConfidence;
};

VELSA_PRINT_CASE_NAME(WindowCase)

class ArvominiWindowCases : public ::testing::TestWithParam<WindowCase>
{};

TEST_P(ArvominiWindowCases, AnalyzeClip_Length_WindowsAndConfidence)
{
    const WindowCase &c = GetParam();
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int call) {
        // Call 0 is the run over the whole clip and gives valence 0.6. The windows then alternate
        // between 0.4 and 0.6, so a result mixed with window values would show.
        return adv(0.6f, 0.5f, call % 2 ? 0.4f : 0.6f);
    })};
    ArvominiService service(fake.opener());

    const auto result = runTask(service.analyzeClip(givenIndexedSamples(c.samples)));

    ASSERT_TRUE(result.has_value()) << c.name;
    auto windows = windowsOf(*fake.session);
    ASSERT_FALSE(windows.empty());
    // The first run must cover the whole clip; it is then taken off the list so that the windows
    // alone are compared.
    EXPECT_EQ(windows.front(), std::make_pair(int64_t{0}, static_cast<int64_t>(c.samples))) << c.name;
    windows.erase(windows.begin());
    EXPECT_EQ(windows, c.windows) << c.name;
    EXPECT_EQ(result->valenceConfidence().has_value(), c.hasConfidence) << c.name;
    // The valence is that of the whole-clip run. The windows serve for the confidence and do not
    // shift it.
    EXPECT_DOUBLE_EQ(result->valence(), 0.6f);
}

// At 16,000 samples a second a window is 5 s (80000) and starts 2.5 s (40000) after the one
// before. No further window starts once one has reached the end: 56000 samples fit into the first,
// while 100000 need a second, shorter one.
INSTANTIATE_TEST_SUITE_P(
    ArvominiService, ArvominiWindowCases,
    ::testing::Values(WindowCase{"one second", 16000, {{0, 16000}}, false},
                      WindowCase{"3.5 s reaches the end in one window", 56000, {{0, 56000}}, false},
                      WindowCase{"7.5 s", 120000, {{0, 80000}, {40000, 120000}}, true},
                      // The second window is cut at the end: [40000, 100000).
                      WindowCase{"6.25 s", 100000, {{0, 80000}, {40000, 100000}}, true}),
    CaseName());

TEST(ArvominiService, AnalyzeClip_VeryLongClip_StopsAfter24Windows)
{
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int) { return adv(0.5f, 0.5f, 0.5f); })};
    ArvominiService service(fake.opener());
    const auto result = runTask(service.analyzeClip(givenIndexedSamples(2'000'000)));
    ASSERT_TRUE(result.has_value());
    const auto windows = windowsOf(*fake.session);
    // One run over the whole clip and 24 windows. The last window starts at 23 * 40000 = 920000,
    // far before the end of the clip.
    ASSERT_EQ(windows.size(), 25u);
    EXPECT_EQ(windows.back(), std::make_pair(int64_t{920000}, int64_t{1000000}));
    // Equal valences have no spread, which gives the highest confidence.
    EXPECT_DOUBLE_EQ(*result->valenceConfidence(), 1.0);
}

TEST(ArvominiService, AnalyzeClip_WindowsThatFail_DoNotCount)
{
    // Every second window run throws: 24 answering windows need 47 window runs.
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int call) {
        // Call 0, the whole clip, answers, as do the odd calls. The 24th odd call is number 47, so
        // 23 window runs fail on the way.
        if (call > 0 && call % 2 == 0) throw std::runtime_error("inference error");
        return adv(0.5f, 0.5f, 0.5f);
    })};
    ArvominiService service(fake.opener());
    service.setChunkSamples(4'000'000);  // one run over the whole clip, then the windows
    // The clip has room for 99 windows, so the run ends because 24 have answered and not because
    // the audio is used up.
    const auto result = runTask(service.analyzeClip(givenIndexedSamples(4'000'000)));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(fake.session->calls.size(), 1u + 47u);
    // A failed window run is not a failure of the model, so the service stays usable.
    EXPECT_FALSE(service.hasFailed());
}

// Chunks of 1 s in tests: 48000 samples is three of them.
constexpr std::int64_t kTestChunk = 16000;

// A 200-Hz tone at −20 dBFS (audible) for `toneSamples`, then silence, `n` samples in all.
std::vector<float> givenToneThenSilence(size_t n, size_t toneSamples)
{
    std::vector<float> s(n, 0.0f);
    // Stops at `n` as well, so a tone length beyond the input cannot write past its end.
    for (size_t i = 0; i < toneSamples && i < n; ++i) s[i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 200.0 * i / 16000.0));
    return s;
}

TEST(ArvominiService, Analyze_LongInput_ChunksWeightedBySpeech)
{
    struct Case {
        const char *name;
        std::vector<float> samples;
        std::vector<std::pair<int64_t, int64_t>> runs;
        double arousal;
    };
    // Chunk answers: 0.2, 0.8, 0.5 for the first, second and third run.
    std::vector<float> twoChunks = givenToneThenSilence(32000, 16000);  // speech only in the first
    std::vector<float> unequal = givenToneThenSilence(48000, 16000);
    // A frame is 480 samples, 30 ms at 16 kHz. These 7680 samples fill 16 frames, while the first
    // chunk of 16000 holds 33 whole ones.
    for (size_t i = 16000; i < 16000 + 16 * 480; ++i) unequal[i] = 0.1f;  // 16 loud frames in the second chunk
    // A rest of up to 1.5 chunks stays in one run: 24000 samples are not split, and 40000 become
    // 16000 + 24000. The weighted results are (6.6 + 12.8) / 49, about 0.396, by speech frames,
    // and (3200 + 19200) / 40000 = 0.56 by length.
    const std::vector<Case> cases = {
        {"up to 1.5 chunks: one run, its own answer", givenToneThenSilence(24000, 24000), {{0, 24000}}, 0.2},
        {"silent second chunk counts nothing", twoChunks, {{0, 16000}, {16000, 32000}}, 0.2},
        // 33 + 16 audible frames (30 ms) of 0.2, 0.8; none of 0.5.
        {"by speech frames", unequal, {{0, 16000}, {16000, 32000}, {32000, 48000}}, (33 * 0.2 + 16 * 0.8) / 49},
        {"no speech anywhere: by length", std::vector<float>(40000, 0.0f), {{0, 16000}, {16000, 40000}}, (16000 * 0.2 + 24000 * 0.8) / 40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int call) {
            // Each chunk gets a different arousal, so the combined value shows how much weight
            // each one had.
            const float a[] = {0.2f, 0.8f, 0.5f};
            return adv(a[call % 3], 0.5f, 0.5f);
        })};
        ArvominiService service(fake.opener());
        service.setChunkSamples(kTestChunk);

        const auto result = runTask(service.analyze(c.samples));

        ASSERT_TRUE(result.has_value());
        std::vector<std::pair<int64_t, int64_t>> runs;
        // These samples do not hold their index, so the offset is summed from the run lengths.
        // Comparing the contents then proves that the chunks follow each other without gap or
        // overlap.
        int64_t at = 0;
        for (const auto &call : fake.session->calls) {
            const int64_t n = call.at(0).shape.at(1);
            EXPECT_EQ(std::vector<float>(c.samples.begin() + at, c.samples.begin() + at + n), call.at(0).values);
            runs.emplace_back(at, at + n);
            at += n;
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_NEAR(result->arousal(), c.arousal, 1e-6);
    }
}

TEST(ArvominiService, AnalyzeClip_LongInput_WindowsFromTheFirstChunkAndAFailedChunkFailsAll)
{
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &inputs, int) {
        // Fails runs that start at sample 200000 or later, which is the third chunk at the chunk
        // size set below.
        if (inputs.at(0).values.front() >= 200000.0f) throw std::runtime_error("inference error");
        return adv(0.5f, 0.5f, 0.5f);
    })};
    ArvominiService service(fake.opener());
    service.setChunkSamples(100000);

    // Chunks [0, 100000), [100000, 200000) answer: windows stop at the first one's end.
    const auto result = runTask(service.analyzeClip(givenIndexedSamples(200000)));
    ASSERT_TRUE(result.has_value());
    // The windows run directly after the first chunk and before the second. The window at 40000 is
    // cut at 100000, the end of that chunk, instead of reaching on to 120000.
    EXPECT_EQ(windowsOf(*fake.session),
              (std::vector<std::pair<int64_t, int64_t>>{{0, 100000}, {0, 80000}, {40000, 100000}, {100000, 200000}}));
    EXPECT_DOUBLE_EQ(*result->valenceConfidence(), 1.0);

    // A third chunk whose run fails: no estimate.
    EXPECT_FALSE(runTask(service.analyzeClip(givenIndexedSamples(300000))).has_value());
}

TEST(ArvominiService, Analyze_TooShort_NoneWithoutOpeningTheModel)
{
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int) { return adv(0.5f, 0.5f, 0.5f); })};
    ArvominiService service(fake.opener());
    // One sample short of a second; 16000 samples are accepted elsewhere in these tests.
    const auto samples = givenIndexedSamples(15999);
    EXPECT_FALSE(runTask(service.analyze(samples)).has_value());
    EXPECT_FALSE(runTask(service.analyzeClip(samples)).has_value());
    // The length is checked before the model is opened, so a short clip does not cost a model
    // load.
    EXPECT_EQ(*fake.opens, 0);
}

TEST(ArvominiService, Analyze_OutputsOutOfRangeOrBroken_ClampedOrNone)
{
    struct Case {
        const char *name;
        TensorOutputs outputs;
        std::optional<AvResult> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TensorOutputs twoValues;
    // Too few values must be noticed before the third is read, while the five values of `longer`
    // are fine because just the first three are used.
    twoValues["adv"] = {{1, 2}, {0.5f, 0.5f}};
    TensorOutputs otherName;
    otherName["scores"] = {{1, 3}, {0.5f, 0.5f, 0.5f}};
    TensorOutputs longer;
    longer["adv"] = {{1, 5}, {0.25f, 0.5f, 0.75f, 9.0f, 9.0f}};
    const std::vector<Case> cases = {
        {"clamped", adv(-0.2f, 0.5f, 1.3f), AvResult(0.0, 0.5, 1.0)},
        {"extra values ignored", longer, AvResult(0.25, 0.5, 0.75)},
        {"fewer than three values", twoValues, std::nullopt},
        {"no adv output", otherName, std::nullopt},
        {"not a number", adv(nan, 0.5f, 0.5f), std::nullopt},
    };
    for (const Case &c : cases) {
        FakeOpener fake{std::make_shared<FakeSession>([&c](const auto &, int) { return c.outputs; })};
        ArvominiService service(fake.opener());
        EXPECT_EQ(runTask(service.analyze(givenIndexedSamples(16000))), c.expected) << c.name;
        // A bad output spoils this one estimate but does not mark the model as failed.
        EXPECT_FALSE(service.hasFailed()) << c.name;
    }
}

TEST(ArvominiService, Analyze_InferenceError_NoneAndNextCallTriesAgain)
{
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int call) {
        // Only the first run fails, so the second analyze() shows that the error is not
        // remembered.
        if (call == 0) throw std::runtime_error("inference error");
        return adv(0.4f, 0.5f, 0.6f);
    })};
    ArvominiService service(fake.opener());
    const auto samples = givenIndexedSamples(16000);
    EXPECT_FALSE(runTask(service.analyze(samples)).has_value());
    const auto second = runTask(service.analyze(samples));
    ASSERT_TRUE(second.has_value());
    // analyze() makes no windows and so gives no confidence; only analyzeClip() does.
    EXPECT_FALSE(second->valenceConfidence().has_value());
    EXPECT_FALSE(service.hasFailed());
}

TEST(ArvominiService, WarmUp_OpenFails_FailedAndEveryLaterCallNoneAtOnce)
{
    FakeOpener fake{std::make_shared<FakeSession>([](const auto &, int) { return adv(0.5f, 0.5f, 0.5f); })};
    fake.fail = true;
    ArvominiService service(fake.opener());
    runTask(service.warmUp());
    EXPECT_TRUE(service.hasFailed());
    const auto samples = givenIndexedSamples(32000);
    EXPECT_FALSE(runTask(service.analyze(samples)).has_value());
    EXPECT_FALSE(runTask(service.analyzeClip(samples)).has_value());
    // Asks once more after the failure: the open count of 1 below shows that neither this call nor
    // the two estimates tried to open the model again.
    runTask(service.warmUp());
    EXPECT_EQ(*fake.opens, 1);
}

TEST(ArvominiService, Analyze_AssetMissing_SetsFailed)
{
    TempAppDirs dirs;
    // Uses a real asset path that does not exist in place of a fake opener. The first analyze()
    // opens the model, so the failure must show up there without warmUp().
    ArvominiService service(ModelAsset{dirs.root() + QStringLiteral("/none/arvomini.onnx"), QStringLiteral("arvomini.onnx")});
    EXPECT_FALSE(runTask(service.analyze(givenIndexedSamples(16000))).has_value());
    EXPECT_TRUE(service.hasFailed());
}

TEST(ValenceConfidence, Valences_SampleSdMappedTo0To1)
{
    struct Case {
        std::vector<double> valences;
        std::optional<double> expected;
    };
    // The confidence is 1 - sd / 0.25 with the sample deviation (divided by n - 1), not below 0.
    // In the last case the squares sum to 0.64, and 0.64 / 3 gives an sd of about 0.462; the
    // result would be negative and becomes 0. Fewer than two values have no deviation and give
    // nothing.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{0.7}, std::nullopt},
        {{0.4, 0.6}, 1.0 - std::sqrt(0.02) / 0.25},  // sd 0.1414 -> 0.434
        {{0.5, 0.6}, 1.0 - std::sqrt(0.005) / 0.25}, // sd 0.0707 -> 0.717
        {{0.55, 0.55, 0.55}, 1.0},
        {{0.1, 0.9, 0.1, 0.9}, 0.0},
    };
    for (const Case &c : cases) {
        const auto got = valenceConfidence(c.valences);
        // Once both sides are known to agree on having a value, `expected` can be read whenever
        // `got` holds one.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) EXPECT_NEAR(*got, *c.expected, 1e-12);
    }
}
} // namespace
