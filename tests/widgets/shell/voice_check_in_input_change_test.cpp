// SPDX-License-Identifier: MIT
// A check-in over the real microphone path (Qt capture, recorder, session) on the suite's sound
// server, whose input changes under it: the source it records from is removed, and the server
// moves the stream to whatever is the default source then (a monitor of an output, or another
// microphone). Needs the private sound server that scripts/test.sh starts and pactl; skipped
// without them. The models are stand-ins: speech detection reports the whole capture.
#include "widgets/shell/voice_check_in_overlay_state.h"

#include "data/health_items_repository.h"
#include "data/log_change_bus.h"
#include "platform/audio/audio_capture_qt.h"
#include "platform/system/keep_awake_fake.h"
#include "support/fake_voice_ports.h"
#include "support/sound_device_lock.h"
#include "support/test_env.h"
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <unistd.h>

namespace {
using Phase = VoiceCheckInOverlayState::Phase;

std::optional<QString> pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Sinks and sources of the test's own on the shared server, removed again (and the default
// source put back) at the end.
class ServerDevices
{
public:
    ServerDevices() : _default(pactl({QStringLiteral("get-default-source")})) {}
    ~ServerDevices()
    {
        for (auto it = _modules.rbegin(); it != _modules.rend(); ++it) pactl({QStringLiteral("unload-module"), *it});
        if (_default) pactl({QStringLiteral("set-default-source"), *_default});
    }
    bool reachable() const { return _default.has_value(); }
    // A null sink; its monitor is "<name>.monitor", described "Monitor of <description>".
    std::optional<QString> sink(const QString &name, const QString &description)
    {
        return load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name, QStringLiteral("rate=16000"),
                     QStringLiteral("sink_properties='device.description=\"%1\"'").arg(description)});
    }
    // A microphone-like source that hears what plays into `sink` (a remap of its monitor, as the
    // suite's loopmic is).
    std::optional<QString> microphone(const QString &name, const QString &description, const QString &sink)
    {
        return load({QStringLiteral("module-remap-source"), QStringLiteral("master=%1.monitor").arg(sink), QStringLiteral("source_name=") + name,
                     QStringLiteral("source_properties='device.description=\"%1\"'").arg(description)});
    }
    bool unload(const QString &module)
    {
        _modules.removeAll(module);
        return pactl({QStringLiteral("unload-module"), module}).has_value();
    }

private:
    std::optional<QString> load(QStringList args)
    {
        args.prepend(QStringLiteral("load-module"));
        auto index = pactl(args);
        if (index) _modules << *index;
        return index;
    }
    std::optional<QString> _default;
    QStringList _modules;
};

// A 440-Hz tone, loud all through: what the test microphone hears while it is there.
QString writeTone(const QTemporaryDir &dir, int seconds)
{
    std::vector<std::uint8_t> pcm;
    for (int i = 0; i < seconds * 16000; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
        pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
        pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    const auto wav = pcm16ToWav(pcm);
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
    return path;
}

// Milliseconds at the clip's end quieter than the tone (what a monitor of a silent output adds).
std::int64_t quietTailMs(const std::vector<std::int16_t> &samples)
{
    std::size_t end = samples.size();
    while (end >= 160) {
        double sum = 0;
        for (std::size_t i = end - 160; i < end; ++i) sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / 160) > 1000) break;
        end -= 160;
    }
    return static_cast<std::int64_t>((samples.size() - end) / 16);
}

struct VoiceCheckInInputChange : ::testing::Test {
    SoundDeviceLock lock;
    TempAppDirs dirs;
    QTemporaryDir tmp;
    ServerDevices server;
    const QString tag = QString::number(::getpid());
    const QString inSink = QStringLiteral("velsa_in_") + tag;
    const QString mic = QStringLiteral("velsa_mic_") + tag;
    QString micModule;
    QtAudioCapture *capture = nullptr;
    std::shared_ptr<ScriptedVad> vad = std::make_shared<ScriptedVad>();
    std::shared_ptr<IVoiceSession> session;
    LogChangeBus bus;
    std::unique_ptr<VoiceCheckInOverlayState> overlay;
    std::optional<std::int64_t> savedId;
    QProcess player;

    void TearDown() override
    {
        player.kill();
        player.waitForFinished(10000);
        overlay.reset();
    }

    // The test's own microphone, which will hear a tone.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
            VELSA_SKIP_WITHOUT_INSTALL("pactl or paplay missing");
        if (!server.reachable()) GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(server.sink(inSink, QStringLiteral("Velsa Test Input")));
        const auto module = server.microphone(mic, QStringLiteral("Velsa Test Mic One"), inSink);
        ASSERT_TRUE(module);
        micModule = *module;
    }

    // Listening through that microphone while it hears the tone.
    void givenListeningThroughItsOwnMicrophone()
    {
        auto owned = std::make_unique<QtAudioCapture>();
        capture = owned.get();
        // Qt's device list follows the server on its own thread.
        ASSERT_TRUE(pumpUntil([&] {
            const auto devices = runTask(capture->listInputDevices());
            return std::any_of(devices.begin(), devices.end(), [&](const MicDevice &d) { return d.id == mic; });
        }));
        runTask(AudioRecordingService::setInputDevice(MicDevice{mic, QStringLiteral("Velsa Test Mic One")}));

        VoiceInputDeps voice;
        voice.vad = vad;
        vad->window = SpeechWindow{0, 16000 * 600};  // the whole capture is speech
        voice.engine.speaker = std::make_shared<UnenrolledGate>();
        voice.engine.affect = std::make_shared<NoAffect>();
        voice.clipAffect = nullptr;
        session = std::make_shared<ControllerVoiceSession>(std::make_shared<AudioRecordingService>(std::move(owned)), voice);
        VoiceCheckInDeps deps;
        deps.session = session;
        deps.store = CheckInStore::over(HealthItemsRepository{});
        deps.save.changeBus = &bus;
        deps.save.savedAction = [this](std::int64_t id) { savedId = id; };
        deps.save.refreshBaselines = [] {};
        deps.keepAwake = std::make_shared<RecordingKeepAwake>();
        deps.unloadModels = [] {};
        deps.postNotice = [](const QString &) {};
        deps.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        overlay = std::make_unique<VoiceCheckInOverlayState>(deps);
        overlay->open();
        overlay->firstFrameDrawn();
        ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == Phase::listening; }));
        ASSERT_TRUE(pumpUntil([&] { return capture->followingRoute(); })) << "the stream was never found on the server";

        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + inSink, writeTone(tmp, 60)});
        ASSERT_TRUE(player.waitForStarted(10000));
        ASSERT_TRUE(pumpUntil([&] { return session->recordedDurationMs() >= 2500; }));
    }

    std::vector<std::int16_t> storedClip()
    {
        HealthItemsRepository repo;
        const auto row = runTask(repo.fetchObservationById(*savedId));
        if (!row || !row->voiceClipPath) return {};
        QFile f(*row->voiceClipPath);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        return decodeOpus(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
    }
};
} // namespace

// Removed, and the server moves the stream to a monitor of an output: the check-in ends as for
// a stopped microphone, saved with what the microphone heard up to that moment and nothing of
// the monitor.
TEST_F(VoiceCheckInInputChange, MicrophoneRemoved_StreamMovedToAMonitor_EndsAsStoppedSavedUpToThatMoment)
{
    // GIVEN a check-in on the microphone, and only a monitor of a silent output to take its place
    const QString outSink = QStringLiteral("velsa_out_") + tag;
    ASSERT_TRUE(server.sink(outSink, QStringLiteral("Velsa Test Output")));
    ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), outSink + QStringLiteral(".monitor")}));
    givenListeningThroughItsOwnMicrophone();
    if (HasFatalFailure()) return;

    // WHEN the microphone goes
    testing::internal::CaptureStderr();
    const std::int64_t heardMs = session->recordedDurationMs();
    ASSERT_TRUE(server.unload(micModule));
    const bool ended = pumpUntil([&] { return overlay->awaitingDismissal(); }, 15000);
    const std::string log = testing::internal::GetCapturedStderr();

    // THEN it ends as a stopped microphone, saved
    ASSERT_TRUE(ended) << "still " << overlay->phaseName().toStdString() << " after the microphone went; log:\n"
                       << log;
    EXPECT_EQ(overlay->errorText(), VoiceCheckInOverlayState::kMicrophoneStoppedSavedText);
    EXPECT_NE(log.find("\"Velsa Test Mic One\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"Monitor of Velsa Test Output\""), std::string::npos) << log;
    ASSERT_TRUE(savedId.has_value());
    // AND the clip holds the recording up to the removal, without the monitor's silence after it
    const std::vector<std::int16_t> clip = storedClip();
    const auto clipMs = static_cast<std::int64_t>(clip.size() / 16);
    EXPECT_NEAR(clipMs, session->recordedDurationMs(), 1) << "the whole capture is the speech here";
    EXPECT_GE(clipMs + 1, heardMs);  // whole samples against rounded milliseconds
    EXPECT_LE(clipMs, heardMs + 1500) << "recorded on after the microphone went";
    EXPECT_LE(quietTailMs(clip), 500) << "the monitor's audio was kept";
}

// Removed, and another microphone takes over: the check-in goes on through it, with one log
// line naming both and the panel saying through which it listens now.
TEST_F(VoiceCheckInInputChange, MicrophoneRemoved_AnotherMicrophoneTakesOver_GoesOnLogsBothAndSaysSo)
{
    // GIVEN a check-in on the microphone, and a second microphone (hearing the same tone) as the
    // default source
    const QString second = QStringLiteral("velsa_mic2_") + tag;
    ASSERT_TRUE(server.microphone(second, QStringLiteral("Velsa Test Mic Two"), inSink));
    ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), second}));
    givenListeningThroughItsOwnMicrophone();
    if (HasFatalFailure()) return;

    // WHEN the microphone goes and the second one takes its stream
    testing::internal::CaptureStderr();
    ASSERT_TRUE(server.unload(micModule));
    const bool told = pumpUntil([&] { return !overlay->inputNotice().isEmpty(); }, 15000);
    const std::int64_t atChange = session->recordedDurationMs();
    const bool goesOn = told && pumpUntil([&] { return session->recordedDurationMs() >= atChange + 1000; });
    const std::string log = testing::internal::GetCapturedStderr();

    // THEN it goes on listening through the second, and says so
    ASSERT_TRUE(told) << "no notice; log:\n"
                      << log;
    EXPECT_EQ(overlay->inputNotice(), QStringLiteral("Now listening through Velsa Test Mic Two"));
    EXPECT_EQ(overlay->phase(), Phase::listening);
    EXPECT_TRUE(goesOn) << "the recording stopped";
    std::vector<std::string> naming;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Velsa Test Mic One") != std::string::npos || line.find("Velsa Test Mic Two") != std::string::npos) naming.push_back(line);
    ASSERT_EQ(naming.size(), 1u) << log;
    EXPECT_NE(naming.front().find("[capture]"), std::string::npos) << naming.front();
    EXPECT_NE(naming.front().find("\"Velsa Test Mic One\""), std::string::npos) << naming.front();
    EXPECT_NE(naming.front().find("\"Velsa Test Mic Two\""), std::string::npos) << naming.front();

    // AND ends as usual when the user ends it
    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return savedId.has_value(); }));
    EXPECT_FALSE(overlay->awaitingDismissal());
}
