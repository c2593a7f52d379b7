// SPDX-License-Identifier: MIT
#include "services/voice/voice_input_controller.h"

#include "support/fake_audio_capture.h"
#include "support/fake_voice_ports.h"
#include "utils/audio/opus_codec.h"
#include "support/lane_blocker.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <utility>

// Reaches the private steps this file checks.
struct VoiceInputControllerTestPeer {
    // The argument pack is forwarded unchanged, so a call may leave out the trailing audio spans,
    // and the callee's own parameter list settles what that means. The trim cases below call it
    // both ways.
    template<typename... Args>
    static auto _trimFramesToSpeechWindow(Args &&...args)
    {
        return VoiceInputController::_trimFramesToSpeechWindow(std::forward<Args>(args)...);
    }
};

namespace {
// A scripted speech detector. It derives nothing from the audio: the window it reports is whatever
// the test last stored, so a test may set it after pushing chunks, as long as that happens before
// the stop.
class FakeVad : public SpeechActivityPort
{
public:
    bool ready = true;
    bool endFails = false;
    std::optional<SpeechWindow> window;
    std::vector<QByteArray> fed;
    // Runs before the chunk is added to the fed list, so a test can observe the controller's state
    // at the moment of delivery.
    std::function<void(const QByteArray &)> onFeed;
    QCoro::Task<bool> ensureReady() override { co_return ready; }
    // Each new utterance drops the chunks of the one before, so the fed list covers the current
    // session only.
    void startUtterance() override { fed.clear(); }
    void feed(const QByteArray &chunk) override
    {
        if (onFeed) onFeed(chunk);
        fed.push_back(chunk);
    }
    QCoro::Task<> endUtterance() override
    {
        // Thrown inside a coroutine, so the exception is held by the task and surfaces where the
        // caller awaits it, not at the call itself.
        if (endFails) throw std::runtime_error("drain failed");
        co_return;
    }
    std::optional<SpeechWindow> speechWindow() const override { return window; }
};

// Enrolled: every window scores 0.1 (not the owner). Not enrolled: every window counts as the owner's.
class StrangerGate : public SpeakerGatePort
{
public:
    explicit StrangerGate(bool enrolled) : _enrolled(enrolled) {}
    bool hasVoiceprint() const override { return _enrolled; }
    // The fixed score ignores the samples, which makes the verdict depend on enrolment alone.
    QCoro::Task<std::optional<double>> similarityProcessed(std::vector<float>) override { co_return 0.1; }
    QCoro::Task<> warmUp() override { co_return; }

private:
    bool _enrolled;
};

// Builds a real controller and recorder over a fake capture, detector and speaker gate. The script
// and the detector are shared pointers, so the test can still steer and inspect them after handing
// them over. The directories are declared first and therefore destroyed last, after the controller
// and recorder that write into them.
struct ControllerFixture : ::testing::Test {
    TempAppDirs dirs;
    std::shared_ptr<FakeAudioCapture::Script> script = std::make_shared<FakeAudioCapture::Script>();
    std::shared_ptr<FakeVad> vad = std::make_shared<FakeVad>();
    std::shared_ptr<AudioRecordingService> recorder;
    std::unique_ptr<VoiceInputController> controller;
    int notifications = 0;

    void SetUp() override { make(std::make_shared<StrangerGate>(false)); }
    void make(std::shared_ptr<SpeakerGatePort> speaker)
    {
        // The old controller goes first, taking its recorder handle and its signal connection with
        // it, so a second call in one test leaves a single controller counting notifications.
        controller.reset();
        recorder = std::make_shared<AudioRecordingService>(std::make_unique<FakeAudioCapture>(script));
        VoiceInputDeps deps;
        deps.vad = vad;
        deps.engine.speaker = std::move(speaker);
        deps.engine.affect = std::make_shared<NoAffect>();
        // Passes the samples through unchanged, so the engine analyses the very values the test
        // pushed.
        deps.engine.canonical = [](std::span<const float> s) { return std::vector<float>(s.begin(), s.end()); };
        deps.engine.segmentFeatures = [](std::vector<std::uint8_t>) { return VoiceSignals{}; };
        deps.clipAffect = nullptr;
        controller = std::make_unique<VoiceInputController>(recorder, deps);
        QObject::connect(controller.get(), &VoiceInputController::changed, [this] { ++notifications; });
    }
    // Draining the events before returning means a test can check the effects of a chunk on the
    // next line.
    void push(const QByteArray &chunk)
    {
        pushChunk(*script, chunk);
        drainEvents();
    }
    QStringList recordings() const
    {
        // Sorted by name for a stable comparison. A directory that does not exist yet gives an
        // empty list, the same as one without files.
        return QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files, QDir::Name);
    }
    // Lets the queued chunk deliveries and the live engine's analyses finish.
    void settle()
    {
        drainEvents();
        // A failed assertion here returns from this helper only; the calling test carries on with
        // the failure recorded.
        ASSERT_TRUE(pumpUntil([this] { return controller->engine().idle(); }));
    }
};
// The samples of a stored Opus clip; 0 when it cannot be read.
size_t decodedSamples(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // Kept in a named local because the span below only borrows these bytes during the decode.
    const QByteArray bytes = f.readAll();
    return decodeOpus(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()))).size();
}

} // namespace

// The meter holds 32 levels, newest last. A chunk of 2048 samples adds four of them, each the
// square root of the loudness times 2.2, clamped to 0..1. New levels push the older ones towards
// index 0.
TEST_F(ControllerFixture, IngestPcmForWaveform_Chunks_LevelsPushedAndNotified)
{
    ASSERT_TRUE(runTask(controller->start()));
    const double loud = std::clamp(std::sqrt(3277.0 / 32768.0) * 2.2, 0.0, 1.0);  // ≈ 0.696
    push(constantPcm(2048, 3277));
    auto levels = controller->waveLevels();
    for (int i = 28; i < 32; ++i) EXPECT_NEAR(levels[i], loud, 1e-9);
    EXPECT_EQ(levels[27], 0.0);
    push(constantPcm(2048, 0));
    levels = controller->waveLevels();
    // The silent chunk added four zeros, so the last loud level moved from index 31 to 27.
    EXPECT_NEAR(levels[27], loud, 1e-9);
    for (int i = 28; i < 32; ++i) EXPECT_EQ(levels[i], 0.0);

    push(constantPcm(50, 3277));  // q = 12: one level over all 50
    EXPECT_NEAR(controller->waveLevels()[31], loud, 1e-9);
    EXPECT_EQ(controller->waveLevels()[30], 0.0);

    const int before = notifications;
    // One byte is less than a 16-bit sample, so there is no level to add and no change to
    // announce.
    push(QByteArray(1, '\x7f'));
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(vad->fed.back().size(), 1);  // still reached the other consumers

    // Each push of 10 samples adds one level, so 40 pushes overflow the 32 slots and the first
    // eight fall out. Index 0 then holds push 8, with value 800: 0.15625 * 2.2 = 0.34375.
    for (int i = 0; i < 40; ++i) push(constantPcm(10, static_cast<std::int16_t>(i * 100)));
    levels = controller->waveLevels();
    EXPECT_NEAR(levels[31], std::sqrt(3900.0 / 32768.0) * 2.2, 1e-9);
    EXPECT_NEAR(levels[0], std::sqrt(800.0 / 32768.0) * 2.2, 1e-9);  // pushes 8..39 remain
    runTask(controller->cancel());
}

TEST_F(ControllerFixture, OnChunk_Order_SpeechActivityBeforeLevelsAndNothingAfterStop)
{
    ASSERT_TRUE(runTask(controller->start()));
    std::vector<double> levelAtFeed;
    // Samples the newest level from inside the detector's feed, which shows whether the meter was
    // updated before or after it.
    vad->onFeed = [&](const QByteArray &) { levelAtFeed.push_back(controller->waveLevels()[31]); };
    push(constantPcm(2048, 3277));
    push(constantPcm(2048, 0));
    ASSERT_EQ(levelAtFeed.size(), 2u);
    EXPECT_EQ(levelAtFeed[0], 0.0);  // the meter had not seen the first chunk yet
    EXPECT_GT(levelAtFeed[1], 0.5);  // nor the second
    vad->window = SpeechWindow{0, 4096};
    runTask(controller->stopAndTranscribe());
    // Counted after the stop, so a later delivery to the detector would show up as a larger
    // number.
    const size_t fed = vad->fed.size();
    push(constantPcm(2048, 3277));
    EXPECT_EQ(vad->fed.size(), fed);
    EXPECT_EQ(controller->state(), VoiceInputState::idle);
}

// Window positions are sample indexes at 16 kHz: 64000 - 16000 = 48000 samples, which is both the
// 3000 ms of speech and the length of the cropped clip.
TEST_F(ControllerFixture, StopAndTranscribe_WindowWithoutBaseline_SpeechFromWindowAndCroppedClip)
{
    ASSERT_TRUE(runTask(controller->start()));
    EXPECT_EQ(controller->state(), VoiceInputState::recording);
    const QByteArray audio = rampPcm(80000);
    // The step is in bytes, so a full slice is 2048 samples. The last slice is shorter, 256 bytes,
    // because mid() stops at the end of the array.
    for (qsizetype at = 0; at < audio.size(); at += 4096) push(audio.mid(at, 4096));
    vad->window = SpeechWindow{16000, 64000};
    const CapturedClip clip = runTask(controller->stopAndTranscribe());
    EXPECT_EQ(controller->state(), VoiceInputState::idle);
    EXPECT_EQ(controller->speechMs(), 3000);
    ASSERT_TRUE(clip.wavPath.has_value());
    EXPECT_FALSE(clip.text.has_value());
    EXPECT_EQ(decodedSamples(*clip.wavPath), 48000u);
    // The clip must be the only file left, so no raw capture may remain beside it.
    EXPECT_EQ(recordings(), QStringList{QFileInfo(*clip.wavPath).fileName()});
    EXPECT_FALSE(script->recording);
}

// The detector's window stays unset. That makes the speech length zero but is no reason to drop
// the recording: a clip is still stored.
TEST_F(ControllerFixture, StopAndTranscribe_NoSpeech_ZeroSpeechAndWholeClip)
{
    ASSERT_TRUE(runTask(controller->start()));
    push(constantPcm(2048, 10));
    const CapturedClip clip = runTask(controller->stopAndTranscribe());
    EXPECT_EQ(controller->speechMs(), 0);
    ASSERT_TRUE(clip.wavPath.has_value());
}

// With an enrolled voice, the speaker verdict outweighs the detector. The window alone would give
// 160000 / 16 = 10000 ms, yet the result is 0 because no analysed window matched the owner.
TEST_F(ControllerFixture, StopAndTranscribe_EveryWindowAStranger_ZeroSpeechDespiteWindow)
{
    make(std::make_shared<StrangerGate>(true));
    ASSERT_TRUE(runTask(controller->start(BaselineSet{})));
    const QByteArray loud = constantPcm(2048, 3000);
    for (int i = 0; i < 100; ++i) {  // 12.8 s, every window analysed before the next is complete
        pushChunk(*script, loud);
        // Waiting for the engine to go idle after each chunk keeps analyses from piling up, so the
        // outcome does not depend on timing.
        settle();
    }
    vad->window = SpeechWindow{0, 160000};
    runTask(controller->stopAndTranscribe());
    EXPECT_EQ(controller->speechMs(), 0);
    EXPECT_TRUE(controller->liveFrames().empty());
}

// A failure while the detector finishes must not escape the stop. It ends as an empty clip, with
// the state back to idle, the capture stopped and the unfinished recording removed.
TEST_F(ControllerFixture, StopAndTranscribe_DrainFails_IdleCaptureStoppedNoFilesLeft)
{
    ASSERT_TRUE(runTask(controller->start()));
    push(constantPcm(2048, 3000));
    vad->endFails = true;
    const CapturedClip clip = runTask(controller->stopAndTranscribe());
    EXPECT_FALSE(clip.wavPath.has_value());
    EXPECT_FALSE(clip.text.has_value());
    EXPECT_EQ(controller->state(), VoiceInputState::idle);
    EXPECT_FALSE(script->recording);
    EXPECT_TRUE(recordings().isEmpty());  // neither ".pcm" nor ".opus"
}

// One obstacle is active at a time: each flag is put back before the next is set, so a refusal has
// a single cause.
TEST_F(ControllerFixture, Start_Refusals_FalseAndIdle)
{
    script->permission = false;
    EXPECT_FALSE(runTask(controller->start()));
    EXPECT_EQ(controller->startFailure(), VoiceStartFailure::permission);
    script->permission = true;
    vad->ready = false;
    EXPECT_FALSE(runTask(controller->start()));
    // Permission is granted by now and only the detector is not ready; the reported reason is
    // still permission.
    EXPECT_EQ(controller->startFailure(), VoiceStartFailure::permission);
    vad->ready = true;
    script->noDevice = true;
    EXPECT_FALSE(runTask(controller->start()));
    EXPECT_EQ(controller->startFailure(), VoiceStartFailure::noInputDevice);
    script->noDevice = false;
    script->startFails = true;
    // Taken just before the last attempt, so the increase can only come from that failed start.
    const int before = notifications;
    EXPECT_FALSE(runTask(controller->start()));
    EXPECT_EQ(controller->startFailure(), VoiceStartFailure::other);
    EXPECT_GT(notifications, before);
    EXPECT_EQ(controller->state(), VoiceInputState::idle);
}

// The capture fails mid-session (a pulled microphone): the owner hears of it once, and the stop
// that follows keeps everything captured before the failure.
TEST_F(ControllerFixture, CaptureFailsMidSession_CaptureLostThenStopKeepsWhatWasHeard)
{
    QStringList lost;
    QObject::connect(controller.get(), &VoiceInputController::captureLost, [&](const QString &why) { lost << why; });
    ASSERT_TRUE(runTask(controller->start()));
    const QByteArray heard = rampPcm(32000);
    for (qsizetype at = 0; at < heard.size(); at += 4096) push(heard.mid(at, 4096));

    failStream(*script, QStringLiteral("no audio for 3 s — the microphone stopped"));
    drainEvents();
    // Comparing the whole list checks the count as well as the text: a second report of the same
    // failure would break it.
    EXPECT_EQ(lost, QStringList{QStringLiteral("no audio for 3 s — the microphone stopped")});
    EXPECT_EQ(controller->state(), VoiceInputState::recording) << "ended by its owner, as on End";

    const CapturedClip clip = runTask(controller->stopAndTranscribe());
    ASSERT_TRUE(clip.wavPath.has_value());
    // No speech window is set, so nothing is cropped and all 32000 samples pushed before the
    // failure come back.
    EXPECT_EQ(decodedSamples(*clip.wavPath), 32000u);
    EXPECT_FALSE(script->recording);
}

// Another microphone takes over mid-session: the owner hears its label, once, and the
// recording goes on through it into the same clip.
TEST_F(ControllerFixture, CaptureMovesToAnotherMicrophone_InputChangedWithItsLabelAndRecordingGoesOn)
{
    QStringList changes, lost;
    QObject::connect(controller.get(), &VoiceInputController::inputChanged, [&](const QString &label) { changes << label; });
    QObject::connect(controller.get(), &VoiceInputController::captureLost, [&](const QString &why) { lost << why; });
    ASSERT_TRUE(runTask(controller->start()));
    push(rampPcm(16000));

    changeInput(*script, MicDevice{QStringLiteral("usb"), QStringLiteral("USB Microphone")},
                MicDevice{QStringLiteral("pci"), QStringLiteral("Built-in Audio Analog Stereo")});
    drainEvents();
    push(rampPcm(16000));

    EXPECT_EQ(changes, QStringList{QStringLiteral("Built-in Audio Analog Stereo")});
    EXPECT_TRUE(lost.isEmpty());
    EXPECT_EQ(controller->state(), VoiceInputState::recording);
    // Covers both halves of 16000 samples, so a decoded length of 32000 proves that audio from
    // before and after the switch is in the clip.
    vad->window = SpeechWindow{0, 32000};
    const CapturedClip clip = runTask(controller->stopAndTranscribe());
    ASSERT_TRUE(clip.wavPath.has_value());
    EXPECT_EQ(decodedSamples(*clip.wavPath), 32000u);
}

// Times are in milliseconds. Both window ends are inclusive, and kept frames are shifted so that
// the window start becomes 0: for 1000..4000, 2500 becomes 1500, while 500 and 4001 are dropped.
// If nothing survives, the window is inverted or a frame has no "t", the input comes back
// unshifted.
TEST(VoiceInputTrim, TrimFramesToSpeechWindow_Cases_KeptAndRebased)
{
    auto frame = [](std::int64_t t) { return Json{{"t", t}, {"m", Json::object()}, {"cov", 1.0}}; };
    const std::vector<Json> frames = {frame(500), frame(1000), frame(2500), frame(4000), frame(4001)};
    auto ts = [](const std::vector<Json> &list) {
        std::vector<std::int64_t> out;
        for (const Json &f : list) out.push_back(f["t"].get<std::int64_t>());
        return out;
    };
    EXPECT_EQ(ts(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(frames, 1000, 4000)), (std::vector<std::int64_t>{0, 1500, 3000}));
    EXPECT_EQ(ts(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(frames, 9000, 9500)), ts(frames));  // none survive
    EXPECT_EQ(ts(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(frames, 4000, 1000)), ts(frames));  // empty window
    const std::vector<Json> noT = {Json{{"m", 1}}};
    EXPECT_EQ(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(noT, 0, 10), noT);

    // The last segment's stamp falls after the speech end, but its audio lies inside: kept, at
    // the speech's end (the largest "t" is the check-in's length on its card).
    const std::vector<Json> late = {frame(10400), frame(14200)};
    // Spans pair with frames by index. The first stamp gives 10400 - 1000 = 9400; the second,
    // 14200, is capped at 12000 and gives 11000.
    const std::vector<FrameAudioSpan> spans = {{0, 10000}, {2500, 12500}};
    EXPECT_EQ(ts(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(late, 1000, 12000, spans)), (std::vector<std::int64_t>{9400, 11000}));
    // The first span ends at 900, before the speech starts, so its frame is dropped although its
    // stamp of 10400 lies inside the window: with spans given, the audio decides.
    const std::vector<FrameAudioSpan> before = {{0, 900}, {2500, 12500}};
    EXPECT_EQ(ts(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(late, 1000, 12000, before)), (std::vector<std::int64_t>{11000}));
    // 6 s of speech from 0:02, ended at 0:17: the frame flushed at the end reads 6 s, not 15.
    const std::vector<Json> flushedAtEnd = {frame(17000)};
    const std::vector<FrameAudioSpan> speech = {{2000, 8000}};
    EXPECT_EQ(ts(VoiceInputControllerTestPeer::_trimFramesToSpeechWindow(flushedAtEnd, 2000, 8000, speech)), (std::vector<std::int64_t>{6000}));
}

// Checks who owns the recorder while a stop is suspended: the stop must hold its own handle, since
// the controller may be destroyed before the clip is written.
TEST_F(ControllerFixture, StopAndTranscribe_ControllerDestroyedWhileClipIsStored_RecorderLivesOnAndStoresIt)
{
    ASSERT_TRUE(runTask(controller->start()));
    push(constantPcm(2048, 3000));
    vad->window = SpeechWindow{0, 2048};
    // GIVEN a stop waiting on a busy lane, the controller holding the only other recorder handle
    LaneBlocker lane;
    std::optional<CapturedClip> clip;
    // The controller is captured as a raw pointer, since the fixture's own pointer is emptied
    // later. The lambda has to stay a named local: a coroutine lambda reads its captures from the
    // closure object, which must outlive the suspended task.
    auto body = [&, c = controller.get()]() -> QCoro::Task<> { clip = co_await c->stopAndTranscribe(); };
    QCoro::Task<> task = body();
    QCoreApplication::processEvents();
    // Confirms the stop is really suspended; had it already finished, the rest of the test would
    // prove nothing.
    ASSERT_FALSE(clip.has_value());
    // A weak handle watches the recorder's lifetime without extending it.
    std::weak_ptr<AudioRecordingService> recorderHandle = recorder;
    recorder.reset();
    // WHEN the controller goes and the wait then ends
    controller.reset();
    EXPECT_FALSE(recorderHandle.expired());  // kept by the stop under way
    lane.release();
    // THEN the stop ends empty, the clip is still stored, and the recorder is released
    ASSERT_TRUE(pumpUntil([&] { return clip.has_value(); }));
    // The result carries no path because the controller is gone, even though the file itself is
    // written, as the next checks show.
    EXPECT_FALSE(clip->wavPath.has_value());
    ASSERT_EQ(recordings().size(), 1);
    EXPECT_TRUE(recordings().front().endsWith(QStringLiteral(".opus")));
    EXPECT_TRUE(recorderHandle.expired());
}
