// SPDX-License-Identifier: MIT
#include "services/vad/speech_vad_service.h"

#include "services/onnx/fake_session.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "utils/audio/pcm_wav.h"
#include "utils/async/compute_lane.h"

#include <mutex>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {
constexpr int kFrame = SileroVad::kFrameSamples;

// PCM16 bytes of `frames` whole frames whose samples all hold their frame's number (+ base),
// followed by `tail` samples holding the next number.
QByteArray givenFrames(int frames, int tail = 0, int base = 1)
{
    QByteArray bytes;
    auto put = [&bytes](int16_t v) {
        bytes.append(static_cast<char>(v & 0xff));
        bytes.append(static_cast<char>((v >> 8) & 0xff));
    };
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < kFrame; ++i) put(static_cast<int16_t>(base + f));
    for (int i = 0; i < tail; ++i) put(static_cast<int16_t>(base + frames));
    return bytes;
}

// Frame number the fake saw in a run (its first sample * 32768).
int frameNumber(const std::vector<TensorInput> &inputs)
{
    // PCM16 is divided by 32768 on the way to the model, so this undoes it: a sample of 3 arrives
    // as 3/32768 and reads as 3 again. A zero-padded tail works too, since its first sample is
    // real.
    return static_cast<int>(std::lround(inputs.at(0).values.at(0) * 32768.0f));
}

// Speech everywhere; new state = old state + 1, so carried state is visible.
TensorOutputs speechAnswer(const std::vector<TensorInput> &inputs, int)
{
    TensorOutputs out;
    out["prob"] = {{1, 1}, {0.9f}};
    std::vector<float> h = inputs.at(1).values;
    std::vector<float> c = inputs.at(2).values;
    // h grows by 1 and c by 2, so a swap of the two states would show as well as a lost one.
    for (float &v : h) v += 1.0f;
    for (float &v : c) v += 2.0f;
    out["new_h"] = {{2, 1, 64}, h};
    out["new_c"] = {{2, 1, 64}, c};
    return out;
}

// Members are destroyed in reverse order: the service first, then the model, the fake and last the
// temporary folders, so nothing outlives what it uses.
struct GivenService {
    TempAppDirs dirs;
    FakeOpener fake{std::make_shared<FakeSession>(speechAnswer)};
    std::shared_ptr<SileroVad> model;
    std::unique_ptr<SpeechVadService> service;

    explicit GivenService(bool failOpen = false)
    {
        fake.fail = failOpen;
        model = std::make_shared<SileroVad>(fake.opener());
        service = std::make_unique<SpeechVadService>(model);
    }
    FakeSession &session() { return *fake.session; }
};

TEST(SpeechVadService, Feed_ChunksDuringDrain_OneDrainScoresFramesInOrder)
{
    GivenService given;
    ASSERT_TRUE(runTask(given.service->ensureReady()));
    given.service->startUtterance();
    // While held, a run stays pending until releaseAll(), which lets the test feed audio in the
    // middle of a drain.
    given.session().hold = true;

    // WHEN two frames start a drain that is held on its first frame, then 1.5 + 1.5 frames arrive
    given.service->feed(givenFrames(2, 0, 1));
    // Two frames are buffered but one run has started: the second needs the state the first
    // returns.
    ASSERT_EQ(given.session().calls.size(), 1u);
    const QByteArray more = givenFrames(3, 0, 3);
    // kFrame * 3 counts bytes: 1536 bytes are 768 samples, or 1.5 frames, so the cut falls inside
    // a frame and the halves must be joined again.
    given.service->feed(more.left(kFrame * 3));
    given.service->feed(more.mid(kFrame * 3));
    EXPECT_EQ(given.session().calls.size(), 1u);
    given.session().releaseAll();

    // THEN the same drain scored all five frames, one at a time, in order
    ASSERT_EQ(given.session().calls.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frameNumber(given.session().calls[i]), i + 1);
    EXPECT_EQ(given.session().maxRunning, 1);
    // and the recurrent state carried over from frame to frame
    EXPECT_FLOAT_EQ(given.session().calls[4].at(1).values.at(0), 4.0f);
    // Four runs came before the fifth, each adding 2 to c: 4 * 2 = 8. In the same way h has
    // reached 4.
    EXPECT_FLOAT_EQ(given.session().calls[4].at(2).values.at(127), 8.0f);
}

TEST(SpeechVadService, EndUtterance_ChunksDuringDrainAndShortTail_AllScoredThenWindowSet)
{
    GivenService given;
    ASSERT_TRUE(runTask(given.service->ensureReady()));
    given.service->startUtterance();
    given.session().hold = true;
    given.service->feed(givenFrames(4, 0, 1));

    // WHEN the utterance ends while the drain is held, and more audio (with a 100-sample tail) arrives
    auto end = given.service->endUtterance();
    given.service->feed(givenFrames(5, 100, 5));
    given.session().releaseAll();
    runTask(std::move(end));

    // THEN frames 1..9 were scored in order, then the tail zero-padded to 512
    const auto &calls = given.session().calls;
    // Four frames, then five more, then the tail as a frame of its own: 10 runs. The tail holds
    // base + frames = 5 + 5 = 10, so the numbering runs on.
    ASSERT_EQ(calls.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frameNumber(calls[i]), i + 1);
    const std::vector<float> &tail = calls[9].at(0).values;
    ASSERT_EQ(tail.size(), static_cast<size_t>(kFrame));
    EXPECT_FLOAT_EQ(tail[99], 10.0f / 32768.0f);
    // Sample 99 is the last real one of the 100-sample tail; padding starts at 100.
    EXPECT_FLOAT_EQ(tail[100], 0.0f);
    EXPECT_FLOAT_EQ(tail[511], 0.0f);
    // and the window covers the ten scored frames
    ASSERT_TRUE(given.service->speechWindow().has_value());
    // The padded tail counts as a whole frame, so the end is 10 * 512 = 5120 although only 9 * 512
    // + 100 = 4708 samples were fed.
    EXPECT_EQ(*given.service->speechWindow(), (SpeechWindow{0, 10 * kFrame}));
}

TEST(SpeechVadService, StartUtterance_AfterAnUtterance_ClearsWindowAndState)
{
    GivenService given;
    ASSERT_TRUE(runTask(given.service->ensureReady()));
    given.service->startUtterance();
    // 12 frames are 6144 samples, above the 4000 a segment needs to be kept, so there is a window
    // to clear.
    given.service->feed(givenFrames(12));
    runTask(given.service->endUtterance());
    ASSERT_TRUE(given.service->speechWindow().has_value());

    given.service->startUtterance();
    EXPECT_FALSE(given.service->speechWindow().has_value());
    EXPECT_TRUE(given.service->segments().empty());
    given.service->feed(givenFrames(1));
    // The first utterance left h at 12; a new one has to start again from zeros, or old audio
    // would colour its first scores.
    EXPECT_FLOAT_EQ(given.session().calls.back().at(1).values.at(0), 0.0f);
}

TEST(SpeechVadService, EndUtterance_NoSpeechScored_NoWindow)
{
    GivenService given;
    ASSERT_TRUE(runTask(given.service->ensureReady()));
    given.service->startUtterance();
    given.service->feed(givenFrames(1, 200));  // 1.4 frames: too short to keep as speech
    runTask(given.service->endUtterance());
    // Both the full frame and the padded tail are scored as speech, but together they reach only 2
    // * 512 = 1024 samples, short of the 4000 needed, so the segment is dropped.
    EXPECT_EQ(given.session().calls.size(), 2u);
    EXPECT_FALSE(given.service->speechWindow().has_value());
}

TEST(SpeechVadService, Feed_NotReady_ChunksDroppedAndNoWindow)
{
    GivenService given;
    given.service->startUtterance();
    given.service->feed(givenFrames(20));
    runTask(given.service->endUtterance());
    EXPECT_TRUE(given.session().calls.empty());
    EXPECT_FALSE(given.service->speechWindow().has_value());
    // Feeding does not open the model by itself; without ensureReady() the audio is dropped, not
    // kept for later.
    EXPECT_EQ(*given.fake.opens, 0);
}

TEST(SpeechVadService, EnsureReady_OpenFails_FailedForTheProcessAndLaterCallsAnswerAtOnce)
{
    GivenService given(/*failOpen=*/true);
    EXPECT_FALSE(runTask(given.service->ensureReady()));
    EXPECT_TRUE(given.service->hasFailed());
    EXPECT_FALSE(given.service->isReady());

    // The failure is remembered in the shared model, so the service, warmUp() and accept() all
    // answer without another attempt: the open count stays at 1.
    EXPECT_FALSE(runTask(given.service->ensureReady()));
    EXPECT_FALSE(runTask(given.model->warmUp()));
    const std::vector<float> frame(kFrame, 0.1f);
    EXPECT_FALSE(runTask(given.model->accept(frame)).has_value());
    EXPECT_EQ(*given.fake.opens, 1);
}

// accept() opens the model itself when nobody has warmed it up, so a failed open must be recorded
// on this path too.
TEST(SileroVad, Accept_FirstCallOpenFails_SetsFailed)
{
    GivenService given(/*failOpen=*/true);
    const std::vector<float> frame(kFrame, 0.1f);
    EXPECT_FALSE(runTask(given.model->accept(frame)).has_value());
    EXPECT_TRUE(given.model->hasFailed());
}

TEST(SileroVad, WarmUp_AssetMissing_SetsFailed)
{
    TempAppDirs dirs;
    SileroVad vad(ModelAsset{dirs.root() + QStringLiteral("/missing/silero_vad.onnx"), QStringLiteral("silero_vad.onnx")});
    EXPECT_FALSE(runTask(vad.warmUp()));
    EXPECT_TRUE(vad.hasFailed());
    EXPECT_FALSE(vad.isOpen());
}

TEST(SileroVad, Accept_RunFailsOrOutputsMissing_NoneAndStateKeptThenRecovers)
{
    TempAppDirs dirs;
    auto session = std::make_shared<FakeSession>([](const std::vector<TensorInput> &inputs, int call) {
        // Calls count from 0: run 0 is good, 1 throws, 2 returns nothing, 3 is good again.
        if (call == 1) throw std::runtime_error("inference error");
        if (call == 2) return TensorOutputs{};  // no outputs at all
        return speechAnswer(inputs, call);
    });
    FakeOpener fake{session};
    SileroVad vad(fake.opener());
    const std::vector<float> frame(kFrame, 0.1f);

    EXPECT_EQ(runTask(vad.accept(frame)), 0.9f);
    EXPECT_FALSE(runTask(vad.accept(frame)).has_value());
    EXPECT_FALSE(runTask(vad.accept(frame)).has_value());
    EXPECT_EQ(runTask(vad.accept(frame)), 0.9f);
    // Only a failed open marks the model as failed; a failed run costs one answer and the next
    // frame is tried as usual.
    EXPECT_FALSE(vad.hasFailed());
    // The state after the first good run survived the two bad ones.
    EXPECT_FLOAT_EQ(session->calls[3].at(1).values.at(0), 1.0f);
}

// A session that also runs blocking (as the real one does), answering like a FakeSession.
class BlockingSession final : public InferenceSession
{
public:
    explicit BlockingSession(FakeSession::Answer answer) : _answer(std::move(answer)) {}
    QCoro::Task<TensorOutputs> run(std::vector<TensorInput> inputs, std::vector<std::string> names) override
    {
        co_return runBlocking(inputs, names);
    }
    bool canRunBlocking() const override { return true; }
    TensorOutputs runBlocking(const std::vector<TensorInput> &inputs, const std::vector<std::string> &) const override
    {
        // Runs may come from the compute lane or the test's thread. The call number and the push
        // share one lock, so the number passed to the answer is always the index of that entry in
        // calls.
        const std::lock_guard lock(_mutex);
        const int call = static_cast<int>(calls.size());
        calls.push_back(inputs);
        onLane.push_back(ComputeLane::isCurrentThread());
        return _answer(inputs, call);
    }
    mutable std::vector<std::vector<TensorInput>> calls;
    mutable std::vector<bool> onLane;

private:
    FakeSession::Answer _answer;
    mutable std::mutex _mutex;
};

TEST(SileroVad, AcceptFrames_BlockingOrNot_SameAnswersAndStateAsFrameByFrame)
{
    TempAppDirs dirs;
    // Probability = frame number / 100; the third run fails, the fourth has no outputs.
    const FakeSession::Answer answer = [](const std::vector<TensorInput> &inputs, int call) {
        if (call == 2) throw std::runtime_error("inference error");
        if (call == 3) return TensorOutputs{};
        TensorOutputs out = speechAnswer(inputs, call);
        out["prob"].values = {static_cast<float>(frameNumber(inputs)) / 100.0f};
        return out;
    };
    const QByteArray bytes = givenFrames(5, 100);  // frames 1..5, then 100 samples of frame 6
    const std::vector<float> samples = pcm16BytesToFloat32(
        {reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())});
    // Frame 3 throws and frame 4 has no outputs; each gives none in its own place and scoring goes
    // on. The 100-sample tail is padded and answers 0.06. The literals are floats because a float
    // widened to double does not equal the double 0.01.
    const std::vector<std::optional<double>> expected = {0.01f, 0.02f, std::nullopt, std::nullopt, 0.05f, 0.06f};

    auto blocking = std::make_shared<BlockingSession>(answer);
    SileroVad batched([blocking]() -> QCoro::Task<std::shared_ptr<InferenceSession>> {
        co_return std::shared_ptr<InferenceSession>(blocking);
    });
    FakeOpener fake{std::make_shared<FakeSession>(answer)};
    SileroVad oneByOne(fake.opener());

    EXPECT_EQ(runTask(batched.acceptFrames(samples)), expected);
    EXPECT_EQ(runTask(oneByOne.acceptFrames(samples)), expected);

    // Both carried the same state into the next call, and the batch ran on the lane.
    runTask(batched.accept(std::vector<float>(kFrame, 0.0f)));
    runTask(oneByOne.accept(std::vector<float>(kFrame, 0.0f)));
    // Six runs for the batch (five frames and the tail) and one for the accept() call after it.
    ASSERT_EQ(blocking->calls.size(), 7u);
    ASSERT_EQ(fake.session->calls.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(blocking->calls[i].at(0).values, fake.session->calls[i].at(0).values) << i;
        EXPECT_EQ(blocking->calls[i].at(1).values, fake.session->calls[i].at(1).values) << i;
        // Only the six batch runs are required to be on the lane; the seventh came from a single
        // accept().
        if (i < 6) EXPECT_TRUE(blocking->onLane[i]) << i;
    }
    EXPECT_FLOAT_EQ(blocking->calls[6].at(1).values.at(0), 4.0f);  // four good runs
}

TEST(SileroVad, Accept_ShortOrLongFrame_PaddedOrCutTo512)
{
    TempAppDirs dirs;
    FakeOpener fake{std::make_shared<FakeSession>(speechAnswer)};
    SileroVad vad(fake.opener());
    runTask(vad.accept(std::vector<float>(10, 0.5f)));
    runTask(vad.accept(std::vector<float>(600, 0.5f)));
    for (const auto &call : fake.session->calls) {
        EXPECT_EQ(call.at(0).shape, (std::vector<int64_t>{1, 512}));
        EXPECT_EQ(call.at(0).values.size(), 512u);
    }
    // Index 10 is the first padded sample of the 10-sample frame. Below, 511 is the last one kept
    // of the 600.
    EXPECT_FLOAT_EQ(fake.session->calls[0].at(0).values[10], 0.0f);
    EXPECT_FLOAT_EQ(fake.session->calls[1].at(0).values[511], 0.5f);
}

TEST(SpeechVadService, Dispose_WhileOpen_NotReadyUntilWarmedAgain)
{
    GivenService given;
    ASSERT_TRUE(runTask(given.service->ensureReady()));
    given.service->dispose();
    EXPECT_FALSE(given.service->isReady());
    EXPECT_TRUE(runTask(given.service->ensureReady()));
    // Unlike a failed open, dispose() can be undone: the next ensureReady() opens a second
    // session.
    EXPECT_EQ(*given.fake.opens, 2);
}
} // namespace

// Chunks of uneven sizes, some arriving while frames are being scored and some while the buffer
// is drained empty: every sample is scored once, in order (the buffer reuses its front).
TEST(SpeechVadService, Feed_UnevenChunksAcrossDrains_EverySampleScoredOnceInOrder)
{
    GivenService given;
    ASSERT_TRUE(runTask(given.service->ensureReady()));
    given.service->startUtterance();
    int next = 0;
    // Each sample's value is its position in the whole stream, so a lost, repeated or swapped
    // sample shows at once. The remainder by 30000 keeps it within int16_t, and next runs on
    // across chunks and rounds.
    auto chunk = [&next](int samples) {
        QByteArray bytes;
        for (int i = 0; i < samples; ++i, ++next) {
            const auto v = static_cast<int16_t>(next % 30000);
            bytes.append(static_cast<char>(v & 0xff));
            bytes.append(static_cast<char>((v >> 8) & 0xff));
        }
        return bytes;
    };
    const int sizes[] = {100, 2048, 511, 1, 5000, 2048, 7, 3000, 512, 9000, 300};
    for (int round = 0; round < 3; ++round) {
        // Rounds 0 and 2 hold the runs, so chunks pile up behind a pending frame; round 1 lets
        // each chunk drain as it arrives.
        given.session().hold = round != 1;
        for (int n : sizes) given.service->feed(chunk(n));
        given.session().hold = false;
        given.session().releaseAll();
    }
    runTask(given.service->endUtterance());

    const auto &calls = given.session().calls;
    // Rounded up for the padded last frame: the sizes add up to 22527, three rounds make 67581
    // samples, and that takes 132 frames with 3 padded samples at the end.
    ASSERT_EQ(calls.size(), static_cast<size_t>((next + kFrame - 1) / kFrame));
    for (size_t f = 0; f < calls.size(); ++f) {
        const std::vector<float> &x = calls[f].at(0).values;
        for (int i = 0; i < kFrame; ++i) {
            const int64_t sample = static_cast<int64_t>(f) * kFrame + i;
            const float want = sample < next ? static_cast<float>(sample % 30000) / 32768.0f : 0.0f;
            ASSERT_FLOAT_EQ(x[static_cast<size_t>(i)], want) << "frame " << f << " sample " << i;
        }
    }
}
