// SPDX-License-Identifier: MIT
#include "services/realtime/realtime_marker_engine.h"

#include "services/realtime/session_frame.h"
#include "support/lane_blocker.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

// Reaches the private steps this file checks.
struct RealtimeMarkerEngineTestPeer {
    // Exposes the engine's own window size, so feedWindow feeds exactly one window even if that
    // constant changes. Tests that write 79998 or 80000 as literals don't follow it.
    static constexpr auto _windowBytes = RealtimeMarkerEngine::_windowBytes;
};

namespace {
class FakeSpeaker : public SpeakerGatePort
{
public:
    bool enrolled = false;
    std::deque<std::optional<double>> similarities;  // one per call; the last repeats
    int calls = 0;
    bool hasVoiceprint() const override { return enrolled; }
    QCoro::Task<std::optional<double>> similarityProcessed(std::vector<float>) override
    {
        ++calls;
        std::optional<double> s = similarities.front();
        // The last entry stays in the queue, so a single 0.29 can answer six windows.
        if (similarities.size() > 1) similarities.pop_front();
        co_return s;
    }
    QCoro::Task<> warmUp() override { co_return; }
};

// Answers each analysis with the same arousal 0.6, dominance 0.5 and valence 0.4, which the frame
// test finds again under "a", "d" and "v".
class FakeAffect : public AffectPort
{
public:
    std::optional<AvResult> result = AvResult(0.6, 0.5, 0.4);
    QCoro::Task<std::optional<AvResult>> analyze(std::vector<float>) override { co_return std::optional<AvResult>(result); }
    QCoro::Task<> warmUp() override { co_return; }
};

// Runs a real engine on fake ports, with a clock the test moves by hand. Analysis is asynchronous,
// so a test feeds audio, settles, and only then reads counters or session lists.
struct EngineFixture : ::testing::Test {
    std::shared_ptr<FakeSpeaker> speaker = std::make_shared<FakeSpeaker>();
    std::shared_ptr<FakeAffect> affect = std::make_shared<FakeAffect>();
    std::int64_t nowMs = 0;
    std::vector<size_t> segmentByteCounts;
    std::vector<bool> dspOnLane;  // whether the preprocessing and features ran on the lane
    std::unique_ptr<RealtimeMarkerEngine> engine;
    int publishes = 0;

    void SetUp() override
    {
        RealtimeEngineDeps deps;
        deps.speaker = speaker;
        deps.affect = affect;
        // Both run on the lane one at a time; the lists are read back on the loop after the join.
        deps.canonical = [this](std::span<const float> s) {
            // The samples pass through unchanged; only the thread is recorded, to show the work
            // stayed off the event loop.
            dspOnLane.push_back(ComputeLane::isCurrentThread());
            return std::vector<float>(s.begin(), s.end());
        };
        deps.segmentFeatures = [this](std::vector<std::uint8_t> bytes) {
            dspOnLane.push_back(ComputeLane::isCurrentThread());
            segmentByteCounts.push_back(bytes.size());
            VoiceSignals v;
            // 16 kHz mono with 2 bytes per sample is 32 bytes per millisecond, so 160000 bytes
            // give 5000 ms.
            v.durationMs = static_cast<std::int64_t>(bytes.size() / 32);
            v.rmsMean = 0.05;
            v.pauseCount = 1;
            return v;
        };
        deps.nowMs = [this] { return nowMs; };
        engine = std::make_unique<RealtimeMarkerEngine>(deps);
        // Connected before the start, so a frame published by starting would be counted too.
        QObject::connect(engine.get(), &RealtimeMarkerEngine::liveFrameChanged, [this] { ++publishes; });
        engine->startBuffered(BaselineSet{});
    }
    // The engine holds lambdas that write to this fixture, so it goes first, while the lists and
    // counters still exist.
    void TearDown() override { engine.reset(); }

    // Builds a constant 16-bit little-endian signal. The byte count must be even: the buffer
    // starts uninitialized and the loop fills whole samples only.
    static QByteArray pcm(qsizetype bytes, std::int16_t value)
    {
        QByteArray out(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i + 1 < bytes; i += 2) {
            out[i] = static_cast<char>(value & 0xff);
            out[i + 1] = static_cast<char>((value >> 8) & 0xff);
        }
        return out;
    }
    // Feeds one 2.5-s window in 4096-byte chunks (the clock advancing with the audio) and lets
    // its analysis finish.
    void feedWindow(std::int16_t value = 3000)
    {
        const QByteArray w = pcm(RealtimeMarkerEngineTestPeer::_windowBytes, value);
        // 4096 bytes are 128 ms. An 80000-byte window takes 20 chunks, the last one shorter, so
        // the clock moves 2560 ms for 2500 ms of audio.
        for (qsizetype at = 0; at < w.size(); at += 4096) {
            nowMs += 128;
            engine->ingest(w.mid(at, 4096));
        }
        settle();
    }
    // Lets every window and segment analysis in flight finish.
    void settle()
    {
        // A timeout here leaves only this helper; the calling test is marked failed but runs on.
        ASSERT_TRUE(pumpUntil([this] { return engine->idle(); }));
    }
};
} // namespace

// 79998 bytes are one sample short of a window. The second round shows that the count starts again
// at the boundary.
TEST_F(EngineFixture, Ingest_WindowBoundaries_FirstAfter80000BytesThenEvery80000)
{
    engine->ingest(pcm(79998, 3000));
    settle();
    EXPECT_EQ(publishes, 0);
    engine->ingest(pcm(2, 3000));
    settle();
    EXPECT_EQ(publishes, 1);
    engine->ingest(pcm(79998, 3000));
    settle();
    EXPECT_EQ(publishes, 1);
    engine->ingest(pcm(2, 3000));
    settle();
    EXPECT_EQ(publishes, 2);
    EXPECT_TRUE(engine->liveFrame().speaking);
    EXPECT_TRUE(engine->liveFrame().isUser);  // no voiceprint: the owner
    EXPECT_FALSE(engine->liveFrame().similarity.has_value());
}

// The scripted 0.9 would pass as the owner, so isUser can be false only because the window is
// quiet. A frame is still published, but silence adds no decision that could shift the vote.
TEST_F(EngineFixture, Process_QuietWindow_NotSpeakingAndNoVote)
{
    speaker->enrolled = true;
    speaker->similarities = {0.9};
    feedWindow(193);  // rms 193/32768 = 0.00589 < 0.006
    EXPECT_EQ(publishes, 1);
    EXPECT_FALSE(engine->liveFrame().speaking);
    EXPECT_FALSE(engine->liveFrame().isUser);
    EXPECT_EQ(speaker->calls, 0);
    EXPECT_TRUE(engine->sessionWindowDecisions().empty());
}

TEST_F(EngineFixture, Process_VoteSequences_MajorityOfLastThree)
{
    speaker->enrolled = true;
    // Votes: true, false, false, true, true → smoothed: 1/1, 1/2, 1/3, 1/3 (first dropped), 2/3.
    speaker->similarities = {0.3, 0.29, std::nullopt, 0.8, 0.5};
    for (int i = 0; i < 5; ++i) feedWindow();
    std::vector<bool> smoothed;
    for (const WindowDecision &d : engine->sessionWindowDecisions()) smoothed.push_back(d.isUser);
    EXPECT_EQ(smoothed, (std::vector<bool>{true, true, false, false, true}));
    // The frame carries the last window's raw similarity, not a smoothed value.
    EXPECT_DOUBLE_EQ(*engine->liveFrame().similarity, 0.5);
}

TEST_F(EngineFixture, Process_FourOwnerWindows_OneScoredSegmentAndFrame)
{
    // Four windows of 80000 bytes make one segment of 320000 bytes, which is 10 s of owner speech.
    for (int i = 0; i < 4; ++i) feedWindow();
    settle();
    ASSERT_EQ(engine->sessionSegments().size(), 1u);
    EXPECT_EQ(segmentByteCounts, (std::vector<size_t>{320000}));
    ASSERT_FALSE(dspOnLane.empty());
    EXPECT_EQ(std::count(dspOnLane.begin(), dspOnLane.end(), false), 0);
    const auto frames = engine->sessionFrames();
    ASSERT_EQ(frames.size(), 1u);
    const Json &f = frames[0];
    std::vector<std::string> keys;
    for (const auto &[k, v] : f.items()) keys.push_back(k);
    // This order holds only while the JSON type keeps insertion order; sorted keys would put "cov"
    // first.
    EXPECT_EQ(keys, (std::vector<std::string>{"t", "m", "cov", "vad", "q"}));
    EXPECT_TRUE(f["t"].is_number_integer());
    // Coverage is the 10000 ms of analysed speech divided by the frame's time, capped at 1.
    EXPECT_DOUBLE_EQ(f["cov"].get<double>(), std::min(1.0, 10000.0 / f["t"].get<double>()));
    EXPECT_EQ(f["q"], "stressed");
    EXPECT_EQ(f["vad"], (Json{{"a", 0.6}, {"d", 0.5}, {"v", 0.4}}));
    for (const auto &[k, v] : f["m"].items()) EXPECT_TRUE(v.is_number_integer()) << k;
    EXPECT_FALSE(engine->liveFrame().markers.empty());
    EXPECT_DOUBLE_EQ(*engine->sessionSegments()[0].avArousal, 0.6);
    const auto spans = engine->sessionFrameSpans();
    ASSERT_EQ(spans.size(), 1u);
    // The span follows the audio fed, not the clock, which has reached 10240 ms by now.
    EXPECT_EQ(spans[0].startMs, 0);
    EXPECT_EQ(spans[0].endMs, 10000);
}

TEST_F(EngineFixture, Process_StrangerEveryWindow_NoSegmentEver)
{
    speaker->enrolled = true;
    // Just under the 0.3 that counts as a match, and repeated for all six windows. Each window
    // still leaves a decision, and speaking stays true because it doesn't depend on who speaks.
    speaker->similarities = {0.29};
    for (int i = 0; i < 6; ++i) feedWindow();
    runTask(engine->flush());
    EXPECT_TRUE(engine->sessionSegments().empty());
    EXPECT_EQ(engine->sessionWindowDecisions().size(), 6u);
    EXPECT_FALSE(engine->liveFrame().isUser);
    EXPECT_TRUE(engine->liveFrame().speaking);
}

TEST_F(EngineFixture, Flush_PartialOwnerSpeech_AnalysesWhatIsBuffered)
{
    struct Case {
        int windows;
        std::vector<size_t> segmentBytes;
    };
    // With five windows the flush hands over 320000 bytes again, not just the 80000 that came
    // after the first segment.
    const Case cases[] = {{0, {}}, {1, {80000}}, {2, {160000}}, {5, {320000, 320000}}};
    for (const Case &c : cases) {
        // This list belongs to the fixture and survives the engine's restart, so each case empties
        // it.
        segmentByteCounts.clear();
        engine->startBuffered(BaselineSet{});
        for (int i = 0; i < c.windows; ++i) feedWindow();
        runTask(engine->flush());
        EXPECT_EQ(segmentByteCounts, c.segmentBytes) << c.windows;
        if (c.windows == 2) EXPECT_EQ(engine->sessionSegments().back().durationMs, 5000);
    }
}

TEST_F(EngineFixture, Stop_AfterSession_ClearsListsAndPublishesEmptyFrame)
{
    for (int i = 0; i < 4; ++i) feedWindow();
    runTask(engine->stop());
    EXPECT_TRUE(engine->sessionFrames().empty());
    EXPECT_TRUE(engine->sessionSegments().empty());
    EXPECT_EQ(engine->liveFrame(), RealtimeFrame{});
    // Audio that arrives after the stop must not start a new session.
    feedWindow();
    EXPECT_TRUE(engine->sessionFrames().empty());  // not running any more
}

TEST(SessionFrameLabel, AffectLabel_ArousalValence_Quadrants)
{
    struct Case {
        double a, v;
        const char *label;
    };
    // Exactly 0.5 on either axis is neutral, and so is a NaN. Otherwise high arousal is excited or
    // stressed and low arousal calm or fatigued, depending on valence.
    const Case cases[] = {{0.6, 0.4, "stressed"}, {0.5, 0.9, "neutral"}, {0.45, 0.55, "calm"}, {0.7, 0.7, "excited"}, {0.2, 0.3, "fatigued"}, {0.8, 0.5, "neutral"}, {std::nan(""), 0.9, "neutral"}};
    for (const Case &c : cases) EXPECT_EQ(SessionFrame::affectLabel(c.a, c.v), c.label) << c.a << "," << c.v;
    // Markers become whole percentages, 0.504 giving 50. A NaN marker is left out, while missing
    // affect is written as null.
    const Json none = SessionFrame::make(5, {{"energy", 0.504}, {"stress", std::nan("")}}, 0.5, std::nullopt);
    EXPECT_EQ(none.dump(), R"({"t":5,"m":{"energy":50},"cov":0.5,"vad":null,"q":null})");
}

TEST(RealtimeAggregate, Aggregate_Segments_MeansRoundedForIntegersAndValenceConfidence)
{
    auto seg = [](std::int64_t pauses, std::optional<double> valence, std::optional<double> rms) {
        VoiceSignals v;
        v.pauseCount = pauses;
        v.avValence = valence;
        v.rmsMean = rms;
        return v;
    };
    // Each mean covers only the segments that have the value: rmsMean is (0.1 + 0.2) / 2, without
    // the middle segment.
    const VoiceSignals three = RealtimeMarkerEngine::aggregate({seg(1, 0.5, 0.1), seg(2, 0.6, std::nullopt), seg(2, std::nullopt, 0.2)}, 42);
    EXPECT_EQ(three.observationId, 42);
    EXPECT_EQ(three.pauseCount, 2);  // 1.67 rounded
    EXPECT_NEAR(*three.rmsMean, 0.15, 1e-12);
    EXPECT_NEAR(*three.avValence, 0.55, 1e-12);
    // The variance divides by n - 1: for 0.5 and 0.6 it is 2 × 0.0025 / 1 = 0.005.
    EXPECT_NEAR(*three.avValenceConfidence, 1.0 - std::sqrt(0.005) / 0.25, 1e-9);  // ≈ 0.717
    EXPECT_FALSE(three.wordsPerSec.has_value());
    const VoiceSignals one = RealtimeMarkerEngine::aggregate({seg(3, 0.5, 0.1)}, 7);
    EXPECT_EQ(one.pauseCount, 3);
    // One valence has no spread, so the confidence stays empty instead of becoming 1.
    EXPECT_FALSE(one.avValenceConfidence.has_value());
}
