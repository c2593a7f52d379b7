// SPDX-License-Identifier: MIT
#include "services/voice/audio_recording_service.h"
#include "utils/async/compute_lane.h"

#include "support/fake_audio_capture.h"
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "support/lane_blocker.h"
#include "support/test_env.h"
#include "utils/text/time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <utility>

// Reaches the private steps this file checks.
struct AudioRecordingServiceTestPeer {
    static QByteArray _cropPcmToSampleRange(const QByteArray &raw, const SpeechWindow &window)
    {
        return AudioRecordingService::_cropPcmToSampleRange(raw, window);
    }
};

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
struct RecorderFixture : ::testing::Test {
    TempAppDirs dirs;
    std::shared_ptr<FakeAudioCapture::Script> script = std::make_shared<FakeAudioCapture::Script>();

    void SetUp() override
    {
        AudioRecordingService::setDefaultCaptureFactory([s = script] { return std::make_unique<FakeAudioCapture>(s); });
    }
    void TearDown() override
    {
        AudioRecordingService::setDefaultCaptureFactory(nullptr);
    }
    QStringList recordings() const
    {
        return QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files, QDir::Name);
    }
    static std::vector<std::int16_t> decodeClip(const QString &path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        return decodeOpus(std::span(reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<size_t>(b.size())));
    }
    // Records `samples` samples of speech-level audio in 4096-byte chunks and stops.
    std::optional<QString> record(AudioRecordingService &recorder, qsizetype samples, std::optional<SpeechWindow> window)
    {
        runTask(recorder.startStreamingRecording());
        const QByteArray pcm = rampPcm(samples);
        for (qsizetype at = 0; at < pcm.size(); at += 4096) pushChunk(*script, pcm.mid(at, 4096));
        return runTask(recorder.stopRecording(window));
    }
};
} // namespace

TEST_F(RecorderFixture, StopRecording_WindowOrNone_StoresCroppedClipAndKeepsWholeDuration)
{
    struct Case {
        qsizetype captured;
        std::optional<SpeechWindow> window;
        size_t storedSamples;
        std::int64_t durationMs;
    };
    const Case cases[] = {
        {160000, std::nullopt, 160000, 10000},               // no window: everything
        {80000, SpeechWindow{16000, 64000}, 48000, 5000},    // cropped, duration of the whole capture
        {80000, SpeechWindow{0, 80000}, 80000, 5000},        // the whole capture
        {80000, SpeechWindow{0, 200000}, 80000, 5000},       // past the end from 0
        {80000, SpeechWindow{90000, 120000}, 80000, 5000},   // wholly after the end
        {0, SpeechWindow{0, 100}, 0, 0},                     // empty capture
    };
    for (const Case &c : cases) {
        AudioRecordingService recorder;
        const auto clip = record(recorder, c.captured, c.window);
        ASSERT_TRUE(clip.has_value());
        EXPECT_TRUE(clip->endsWith(QStringLiteral(".opus")));
        EXPECT_EQ(decodeClip(*clip).size(), c.storedSamples) << c.captured;
        EXPECT_EQ(recorder.recordedDurationMs(), c.durationMs);
        EXPECT_FALSE(QFile::exists(QString(*clip).replace(QStringLiteral(".opus"), QStringLiteral(".pcm"))));
        QFile::remove(*clip);
    }
}

TEST(AudioRecordingCrop, CropPcmToSampleRange_Windows_ClampedSlices)
{
    const QByteArray raw = rampPcm(100);
    struct Case {
        SpeechWindow window;
        qsizetype firstSample;
        qsizetype samples;
    };
    const Case cases[] = {
        {{10, 20}, 10, 10},
        {{-5, 20}, 0, 20},
        {{90, 500}, 90, 10},
        {{0, 100}, 0, 100},
        {{50, 40}, 0, 100},
        {{200, 300}, 0, 100},
    };
    for (const Case &c : cases) {
        const QByteArray out = AudioRecordingServiceTestPeer::_cropPcmToSampleRange(raw, c.window);
        EXPECT_EQ(out, raw.mid(2 * c.firstSample, 2 * c.samples)) << c.window.startSample << ".." << c.window.endSample;
    }
    EXPECT_TRUE(AudioRecordingServiceTestPeer::_cropPcmToSampleRange(QByteArray(), {0, 10}).isEmpty());
}

// The clip is encoded while the audio is captured, up to where the speech found so far surely
// reaches; what is stored equals the final window encoded at once, whatever the detector said
// on the way (a window it could not foresee is encoded whole at the stop).
TEST_F(RecorderFixture, StopRecording_SpeechFoundWhileListening_ClipEqualsTheWindowEncodedAtOnce)
{
    constexpr qsizetype kSecond = 16000;
    constexpr qsizetype kCaptured = 20 * kSecond;
    struct Case {
        const char *name;
        std::vector<std::pair<qsizetype, SpeechWindow>> found;  // once this many samples are captured: the speech so far
        std::optional<SpeechWindow> window;                     // at the stop
    };
    const Case cases[] = {
        {"no speech: the whole capture", {}, std::nullopt},
        {"one segment, the window ends later", {{8 * kSecond, {2 * kSecond, 6 * kSecond}}}, SpeechWindow{2 * kSecond, 19 * kSecond}},
        {"segments growing",
         {{5 * kSecond, {8000, 4 * kSecond}}, {12 * kSecond, {8000, 11 * kSecond}}, {18 * kSecond, {8000, 17 * kSecond}}},
         SpeechWindow{8000, 17 * kSecond + 5001}},
        {"the window past the capture's end", {{10 * kSecond, {3200, 9 * kSecond}}}, SpeechWindow{3200, 30 * kSecond}},
        {"from the first sample to the end", {{10 * kSecond, {0, 9 * kSecond}}}, SpeechWindow{0, 20 * kSecond}},
        {"a window starting elsewhere", {{10 * kSecond, {3200, 9 * kSecond}}}, SpeechWindow{6400, 15 * kSecond}},
        {"a window ending before the speech found", {{10 * kSecond, {3200, 9 * kSecond}}}, SpeechWindow{3200, 5 * kSecond}},
        {"speech found, no window at the stop", {{10 * kSecond, {3200, 9 * kSecond}}}, std::nullopt},
    };
    // Speech-like: a wandering tone with noise, so the encoder's choices vary from frame to frame.
    QByteArray pcm(2 * kCaptured, Qt::Uninitialized);
    std::uint32_t noise = 1;
    for (qsizetype i = 0; i < kCaptured; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kSecond;
        const double v = 6000.0 * std::sin(2 * 3.14159265 * (140 + 40 * std::sin(t)) * t) * (0.6 + 0.4 * std::sin(3 * t)) +
                         static_cast<double>(static_cast<std::int32_t>(noise >> 20) - 2048);
        const auto sample = static_cast<std::int16_t>(std::lround(v));
        pcm[2 * i] = static_cast<char>(sample & 0xff);
        pcm[2 * i + 1] = static_cast<char>((sample >> 8) & 0xff);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecordingService recorder;
        runTask(recorder.startStreamingRecording());
        auto next = c.found.begin();
        for (qsizetype at = 0; at < pcm.size(); at += 4096) {
            pushChunk(*script, pcm.mid(at, 4096));
            if (next != c.found.end() && std::min<qsizetype>(pcm.size(), at + 4096) / 2 >= next->first) recorder.speechSoFar((next++)->second);
        }
        const auto clip = runTask(recorder.stopRecording(c.window));
        ASSERT_TRUE(clip.has_value());

        const QByteArray kept = c.window ? AudioRecordingServiceTestPeer::_cropPcmToSampleRange(pcm, *c.window) : pcm;
        const std::vector<std::uint8_t> expected =
            encodeOpus(std::span(reinterpret_cast<const std::int16_t *>(kept.constData()), static_cast<size_t>(kept.size() / 2)));
        QFile f(*clip);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray stored = f.readAll();
        EXPECT_TRUE(stored == QByteArray(reinterpret_cast<const char *>(expected.data()), static_cast<qsizetype>(expected.size())))
            << stored.size() << " bytes stored, " << expected.size() << " expected";
        QFile::remove(*clip);
    }
}

TEST_F(RecorderFixture, StartStreamingRecording_Streams_ChunksInOrderToRawFileAndListeners)
{
    AudioRecordingService recorder;
    const RecordingSession session = runTask(recorder.startStreamingRecording());
    ASSERT_TRUE(script->lastConfig.has_value());
    EXPECT_EQ(script->lastConfig->sampleRateHz, 16000);
    EXPECT_EQ(script->lastConfig->channels, 1);
    EXPECT_EQ(script->lastConfig->bufferBytes, 4096);
    EXPECT_FALSE(script->lastConfig->autoGain || script->lastConfig->echoCancel || script->lastConfig->noiseSuppress);
    QList<QByteArray> received;
    bool done = false;
    session.stream->listen({[&](const QByteArray &c) { received.append(c); }, nullptr, [&] { done = true; }, nullptr});
    pushChunk(*script, "ab");
    pushChunk(*script, "cdef");
    EXPECT_TRUE(received.isEmpty());  // delivered on a later loop turn
    EXPECT_EQ(recorder.recordedDurationMs(), 0);  // round(6 / 32)
    drainEvents();
    EXPECT_EQ(received, (QList<QByteArray>{"ab", "cdef"}));
    ComputeLane::instance().drain();  // appends to the raw file run on the compute lane
    QFile raw(*recorder.rawPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), "abcdef");
    runTask(recorder.stopRecording(std::nullopt));
    drainEvents();
    EXPECT_TRUE(done);
    EXPECT_FALSE(script->recording);
}

TEST_F(RecorderFixture, Chunks_PastFortyFiveMinutes_AreNotKept)
{
    AudioRecordingService recorder;
    const RecordingSession session = runTask(recorder.startStreamingRecording());
    std::int64_t heard = 0;
    session.stream->listen({[&](const QByteArray &c) { heard += c.size(); }, nullptr, nullptr, nullptr});
    // 2701.5 s in chunks that do not divide the cap: the one that crosses it is cut.
    const QByteArray chunk = constantPcm(500'000, 1000);
    std::int64_t pushed = 0;
    while (pushed < pcm::kMaxRecordingBytes + 3 * 16000) {
        EXPECT_FALSE(recorder.reachedMaxDuration()) << pushed;
        pushChunk(*script, chunk);
        pushed += chunk.size();
    }
    EXPECT_TRUE(recorder.reachedMaxDuration());
    EXPECT_EQ(recorder.recordedDurationMs(), 2'700'000);
    ASSERT_TRUE(pumpUntil([&] { return heard >= pcm::kMaxRecordingBytes; }));
    drainEvents();
    EXPECT_EQ(heard, pcm::kMaxRecordingBytes);

    // Speech said to run past the end: the clip ends where the recording was cut.
    const auto clip = runTask(recorder.stopRecording(SpeechWindow{2699 * 16000, 2702 * 16000}));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(decodeClip(*clip).size(), 16000u);
    EXPECT_EQ(recorder.recordedDurationMs(), 2'700'000);
}

TEST_F(RecorderFixture, StartStreamingRecording_SecondStartWithoutStop_DeletesFirstPairAndTakesNewNames)
{
    AudioRecordingService recorder;
    Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(1'000'000));
    runTask(recorder.startStreamingRecording());
    const QString firstRaw = *recorder.rawPath();
    QFile clip(*recorder.clipPath());
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();
    Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(2'000'000));
    runTask(recorder.startStreamingRecording());
    EXPECT_EQ(recordings(), QStringList{QStringLiteral("conv_2000000.pcm")});
    EXPECT_NE(*recorder.rawPath(), firstRaw);
}

TEST_F(RecorderFixture, StopRecording_NoSession_ReturnsNoneAndZeroDuration)
{
    AudioRecordingService recorder;
    record(recorder, 16000, std::nullopt);
    EXPECT_EQ(recorder.recordedDurationMs(), 1000);
    EXPECT_FALSE(runTask(recorder.stopRecording(std::nullopt)).has_value());
    EXPECT_EQ(recorder.recordedDurationMs(), 0);
}

TEST_F(RecorderFixture, StopRecording_ClipCannotBeWritten_ThrowsAndLeavesNoFiles)
{
    AudioRecordingService recorder;
    Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(5'000'000));
    runTask(recorder.startStreamingRecording());
    // A folder where the clip should go makes the write fail.
    ASSERT_TRUE(QDir().mkpath(*recorder.clipPath()));
    pushChunk(*script, constantPcm(4000, 100));
    EXPECT_THROW(runTask(recorder.stopRecording(std::nullopt)), std::runtime_error);
    EXPECT_FALSE(QFile::exists(dirs.documents() + QStringLiteral("/recordings/conv_5000000.pcm")));
}

TEST_F(RecorderFixture, CancelAndDispose_OpenSession_DeleteOrKeepFiles)
{
    {
        AudioRecordingService recorder;
        runTask(recorder.startStreamingRecording());
        pushChunk(*script, constantPcm(100, 5));
        runTask(recorder.cancelRecording());
        EXPECT_TRUE(recordings().isEmpty());
        EXPECT_EQ(script->cancels, 1);
    }
    {
        AudioRecordingService recorder;
        runTask(recorder.startStreamingRecording());
        pushChunk(*script, constantPcm(100, 5));
        runTask(recorder.dispose());
        EXPECT_EQ(recordings().size(), 1);
        EXPECT_FALSE(script->recording);
    }
}

TEST_F(RecorderFixture, StartStreamingRecording_RememberedDevice_UsedOnlyWhileListed)
{
    script->devices = {{QStringLiteral("a"), QStringLiteral("Mic A")}, {QStringLiteral("b"), QStringLiteral("Mic B")}};
    runTask(AudioRecordingService::setInputDevice(MicDevice{QStringLiteral("b"), QStringLiteral("Mic B")}));
    AudioRecordingService recorder;
    runTask(recorder.startStreamingRecording());
    EXPECT_EQ(script->lastConfig->deviceId, QStringLiteral("b"));
    script->devices.pop_back();
    runTask(recorder.startStreamingRecording());
    EXPECT_FALSE(script->lastConfig->deviceId.has_value());
    script->listingFails = true;
    runTask(recorder.startStreamingRecording());
    EXPECT_FALSE(script->lastConfig->deviceId.has_value());
    runTask(recorder.cancelRecording());
}

TEST_F(RecorderFixture, SelectedInputDevice_MicInputFile_ReadOnlyWhenBothFieldsAreTexts)
{
    struct Case {
        const char *content;
        bool remembered;
    };
    const Case cases[] = {
        {R"({"id": "x1", "label": "USB mic"})", true},
        {R"({"id": 3, "label": "x"})", false},
        {R"(["x1"])", false},
        {"not json", false},
        {"", false},
    };
    for (const Case &c : cases) {
        AudioRecordingService::resetDeviceChoiceForTest();
        QFile f(dirs.appSupport() + QStringLiteral("/mic_input.json"));
        ASSERT_TRUE(QDir().mkpath(dirs.appSupport()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        const auto device = runTask(AudioRecordingService::selectedInputDevice());
        EXPECT_EQ(device.has_value(), c.remembered) << c.content;
        if (device) EXPECT_EQ(*device, (MicDevice{QStringLiteral("x1"), QStringLiteral("USB mic")}));
    }
}

TEST_F(RecorderFixture, SetInputDeviceById_EmptyUnknownOrListed_ClearsOrStores)
{
    script->devices = {{QStringLiteral("a"), QStringLiteral("Mic A")}};
    const QString file = dirs.appSupport() + QStringLiteral("/mic_input.json");
    runTask(AudioRecordingService::setInputDeviceById(QStringLiteral("a")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), R"({"id":"a","label":"Mic A"})");
    f.close();
    for (const std::optional<QString> &id : {std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("zz")),
                                             std::optional<QString>()}) {
        runTask(AudioRecordingService::setInputDeviceById(QStringLiteral("a")));
        runTask(AudioRecordingService::setInputDeviceById(id));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(runTask(AudioRecordingService::selectedInputDevice()).has_value());
    }
}

TEST_F(RecorderFixture, StopRecording_RecorderDestroyedWhileFileCloses_EndsWithoutClipAndKeepsTheCapture)
{
    auto recorder = std::make_unique<AudioRecordingService>();
    runTask(recorder->startStreamingRecording());
    pushChunk(*script, rampPcm(2048));
    const QString raw = *recorder->rawPath();
    // GIVEN a stop waiting for the raw file to close on a busy lane
    LaneBlocker lane;
    std::optional<std::optional<QString>> clip;
    auto body = [&, r = recorder.get()]() -> QCoro::Task<> { clip = co_await r->stopRecording(std::nullopt); };
    QCoro::Task<> task = body();
    QCoreApplication::processEvents();
    ASSERT_FALSE(clip.has_value());
    // WHEN the recorder goes and the wait then ends
    recorder.reset();
    lane.release();
    // THEN the stop ends without touching it, and what was captured stays on disk
    ASSERT_TRUE(pumpUntil([&] { return clip.has_value(); }));
    EXPECT_FALSE(clip->has_value());
    EXPECT_TRUE(QFileInfo::exists(raw));
}

namespace {
// A file-size limit for this process (as a full disk would stop writes), SIGXFSZ ignored so a
// write past it fails with EFBIG instead of killing the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _oldHandler);
    }

private:
    rlimit _saved{};
    void (*_oldHandler)(int) = nullptr;
};
} // namespace

// A raw file that stops taking writes (full disk) loses nothing: the rest of the capture stays
// in memory and the clip holds all of it when it fits; when even the clip does not fit, the
// stop fails and leaves no files behind.
TEST_F(RecorderFixture, StopRecording_RawFileStopsTakingWrites_WholeCaptureInClipIfItFits)
{
    struct Case {
        const char *name;
        rlim_t limitBytes;
        bool clipFits;
    };
    const Case cases[] = {
        {"no room at all", 0, false},
        {"room for a few chunks, cut inside a chunk", 100'000, true},
        {"room for most of it", 300'000, true},
    };
    constexpr qsizetype kSamples = 160'000;  // 10 s, 320 KB raw; the clip is far smaller
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecordingService recorder;
        std::optional<QString> clip;
        bool failed = false;
        {
            const FileSizeLimit limit(c.limitBytes);
            try {
                clip = record(recorder, kSamples, std::nullopt);
            } catch (const std::runtime_error &) {
                failed = true;
            }
        }
        if (c.clipFits) {
            ASSERT_TRUE(clip.has_value());
            EXPECT_EQ(decodeClip(*clip).size(), static_cast<size_t>(kSamples));
            EXPECT_EQ(recordings(), QStringList{QFileInfo(*clip).fileName()});
            QFile::remove(*clip);
        } else {
            EXPECT_TRUE(failed);
            EXPECT_TRUE(recordings().isEmpty());
        }
    }
}

// Clips and raw captures hold the user's voice: owner-only files in an owner-only folder.
TEST_F(RecorderFixture, Recording_FilesAndFolder_OwnerOnly)
{
    AudioRecordingService recorder;
    runTask(recorder.startStreamingRecording());
    const QString raw = *recorder.rawPath();
    pushChunk(*script, rampPcm(16000));
    ComputeLane::instance().drain();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(raw).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto clip = runTask(recorder.stopRecording(std::nullopt));
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(::stat(QFile::encodeName(*clip).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dirs.documents() + QStringLiteral("/recordings")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A raw capture left behind by a recorder that died is removed at the next start; one that a
// running recorder (here or in another process) still writes is left alone.
TEST_F(RecorderFixture, RemoveOrphanedRawCaptures_KilledOrRunningRecorders_OnlyOrphansRemoved)
{
    // A 30-s WAV the command line records in real time, so it is still running when looked at.
    const QString wav = dirs.root() + QStringLiteral("/long.wav");
    {
        const QByteArray pcm = rampPcm(30 * 16000);
        const auto bytes = pcm16ToWav(std::span(reinterpret_cast<const std::uint8_t *>(pcm.constData()), static_cast<size_t>(pcm.size())));
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    AudioRecordingService live;  // a recorder of this process, mid-session
    runTask(live.startStreamingRecording());
    pushChunk(*script, rampPcm(4000));

    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess child;
        child.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("session"), wav});
        // Audio in the child's file: it is locked (the lock comes before the first write).
        const auto childWrites = [&] {
            for (const QString &name : recordings())
                if (name != QFileInfo(*live.rawPath()).fileName() && QFileInfo(dirs.documents() + QStringLiteral("/recordings/") + name).size() > 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(pumpUntil(childWrites, 30000)) << child.readAllStandardError().toStdString();
        EXPECT_EQ(AudioRecordingService::removeOrphanedRawCaptures(), 0);  // both are being written
        ::kill(static_cast<pid_t>(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(recordings().size(), 2);  // the killed one's capture stayed behind
        EXPECT_EQ(AudioRecordingService::removeOrphanedRawCaptures(), 1);
        EXPECT_EQ(recordings(), QStringList{QFileInfo(*live.rawPath()).fileName()});
    }
    EXPECT_TRUE(runTask(live.stopRecording(std::nullopt)).has_value());
}
