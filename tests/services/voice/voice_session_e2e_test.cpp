// SPDX-License-Identifier: MIT
// A whole voice session from a spoken fixture (espeak-ng + sox) through the file-backed
// capture, the real speech-activity, affect and speaker models, and the Opus clip.
#include "services/voice/voice_input_controller.h"

#include "platform/audio/audio_capture.h"
#include "platform/audio/audio_capture_file.h"
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "services/vad/speech_vad_service.h"
#include "support/spoken_fixture.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <regex>
#include <set>

TEST(VoiceSessionEndToEnd, StopAndTranscribe_SpokenWav_OneOpusClipSpeechLengthAndFrames)
{
    TempAppDirs dirs;
    const auto wav = makeSpokenFixture(dirs.root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    const qsizetype totalBytes = FileAudioCapture::readPcm16(*wav).size();
    const std::int64_t fixtureMs = totalBytes / 32;

    qputenv("VELSA_CAPTURE_WAV", wav->toUtf8());
    AudioCapture::setFileSource(*wav, 3.0);  // three times real time
    auto recorder = std::make_shared<AudioRecordingService>();
    qunsetenv("VELSA_CAPTURE_WAV");
    AudioCapture::setFileSource(std::nullopt);
    VoiceInputController controller(recorder);
    ASSERT_TRUE(runTask(controller.start(BaselineSet{})));
    // The whole file captured, and its last window analysed.
    ASSERT_TRUE(pumpUntil([&] { return recorder->recordedDurationMs() >= fixtureMs; }, 60000));
    ASSERT_TRUE(pumpUntil([&] { return controller.engine().idle(); }));
    const CapturedClip clip = runTask(controller.stopAndTranscribe());

    ASSERT_TRUE(clip.wavPath.has_value());
    const QStringList files = QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^conv_\\d{13}\\.opus$")).match(files[0]).hasMatch()) << files[0].toStdString();
    // Speech runs from about 0.5 s to about the end less 0.5 s; detection pads its segments.
    EXPECT_GE(controller.speechMs(), fixtureMs - 2500);
    EXPECT_LE(controller.speechMs(), fixtureMs);
    const auto window = SpeechVadService::instance().speechWindow();
    ASSERT_TRUE(window.has_value());
    QFile f(*clip.wavPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto samples = decodeOpus(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
    // The clip is the capture cut to the window (whose padded end may pass the capture's end).
    EXPECT_EQ(static_cast<std::int64_t>(samples.size()), std::min<std::int64_t>(window->endSample, totalBytes / 2) - window->startSample);

    ASSERT_FALSE(controller.liveFrames().empty());
    for (const Json &frame : controller.liveFrames()) {
        std::vector<std::string> keys;
        for (const auto &[k, v] : frame.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"t", "m", "cov", "vad", "q"}));
        EXPECT_GE(frame["t"].get<std::int64_t>(), 0);
    }
    const auto signals = runTask(controller.buildAcousticSignals(5));
    ASSERT_TRUE(signals.has_value());
    EXPECT_EQ(signals->observationId, 5);
    EXPECT_GT(signals->durationMs, 5000);
    controller.dispose();
}

// Speech found while listening lets the clip be encoded as the audio is captured; the stored
// clip equals the speech window of the same samples encoded at once, as the stop alone made it.
TEST(VoiceSessionEndToEnd, StopAndTranscribe_SpokenWav_ClipEqualsTheWindowEncodedAtOnce)
{
    TempAppDirs dirs;
    const auto wav = makeSpokenFixture(dirs.root(), 2);
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    const QByteArray pcm = FileAudioCapture::readPcm16(*wav);

    AudioCapture::setFileSource(*wav, 0.0);  // as fast as the session keeps up
    auto recorder = std::make_shared<AudioRecordingService>();
    AudioCapture::setFileSource(std::nullopt);
    VoiceInputController controller(recorder);
    ASSERT_TRUE(runTask(controller.start()));
    ASSERT_TRUE(pumpUntil([&] { return recorder->recordedDurationMs() >= pcm.size() / 32; }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return SpeechVadService::instance().pendingSamples() < 4096; }, 60000));
    ASSERT_TRUE(SpeechVadService::instance().speechSoFar().has_value()) << "no speech found while listening";
    const CapturedClip clip = runTask(controller.stopAndTranscribe());
    ASSERT_TRUE(clip.wavPath.has_value());

    const auto window = SpeechVadService::instance().speechWindow();
    ASSERT_TRUE(window.has_value());
    const std::int64_t n = pcm.size() / 2;
    const std::int64_t start = std::clamp<std::int64_t>(window->startSample, 0, n);
    const std::int64_t end = std::clamp<std::int64_t>(window->endSample, start, n);
    const QByteArray kept = pcm.mid(2 * start, 2 * (end - start));
    const std::vector<std::uint8_t> expected =
        encodeOpus(std::span(reinterpret_cast<const std::int16_t *>(kept.constData()), static_cast<size_t>(kept.size() / 2)));
    QFile f(*clip.wavPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    EXPECT_GT(start, 0);
    EXPECT_TRUE(stored == QByteArray(reinterpret_cast<const char *>(expected.data()), static_cast<qsizetype>(expected.size())))
        << stored.size() << " bytes stored, " << expected.size() << " expected";
    controller.dispose();
}

TEST(VoiceSessionCli, Checkin_SpeechOrSilence_StoredOrNothingSaved)
{
    TempAppDirs dirs;
    const auto wav = makeSpokenFixture(dirs.root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    const QString silence = dirs.root() + QStringLiteral("/silence.wav");
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), silence,
                                                QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("2")}));
    auto checkin = [](const QString &path) {
        QProcess p;
        p.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("checkin"), path, QStringLiteral("--speed"), QStringLiteral("0")});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return parseJson(p.readAllStandardOutput().toStdString()).value_or(Json());
    };
    const Json stored = checkin(*wav);
    EXPECT_TRUE(stored["id"].is_number_integer()) << stored.dump();
    EXPECT_EQ(stored["uuid"].get<std::string>().size(), 36u);
    EXPECT_EQ(QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files).size(), 1);

    EXPECT_EQ(checkin(silence), (Json{{"saved", false}, {"reason", "no speech found"}}));
    EXPECT_EQ(QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files).size(), 1);  // its clip deleted

    // Under a second and a half of speech: not saved, and the reason gives how much there was.
    const QString shortSpeech = dirs.root() + QStringLiteral("/short.wav");
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {*wav, shortSpeech, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1.2")}));
    const Json tooLittle = checkin(shortSpeech);
    EXPECT_EQ(tooLittle["saved"], false);
    const std::string reason = tooLittle.value("reason", std::string());
    std::smatch ms;
    ASSERT_TRUE(std::regex_match(reason, ms, std::regex(R"(too little speech: (\d+) ms)"))) << tooLittle.dump();
    EXPECT_GT(std::stoi(ms[1]), 0);
    EXPECT_LT(std::stoi(ms[1]), 1500);
    EXPECT_EQ(QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files).size(), 1);
}

// Check-ins started at the same moment all land whole: each waits for the others' writes
// instead of failing with "database is locked" (which once lost check-ins or left rows
// without features).
TEST(VoiceSessionCli, Checkin_ConcurrentProcesses_NoneLostAllComplete)
{
    TempAppDirs dirs;
    const auto wav = makeSpokenFixture(dirs.root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    constexpr int kAtOnce = 6;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kAtOnce; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("checkin"), *wav, QStringLiteral("--speed"), QStringLiteral("0")});
    }
    std::set<std::int64_t> ids;
    for (auto &p : runs) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const Json stored = parseJson(p->readAllStandardOutput().toStdString()).value_or(Json());
        ASSERT_TRUE(stored.contains("id")) << stored.dump();
        ids.insert(stored["id"].get<std::int64_t>());
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kAtOnce));
    SQLite::Database db((dirs.appSupport() + QStringLiteral("/quorvane_poc.db")).toStdString());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM health_observations WHERE frames IS NOT NULL").getInt(), kAtOnce);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM voice_signals").getInt(), kAtOnce);
    // Sessions started in the same millisecond get clips of their own.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(DISTINCT voice_clip_path) FROM health_observations").getInt(), kAtOnce);
    EXPECT_EQ(QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files).size(), static_cast<qsizetype>(kAtOnce));
}

// A check-in whose row cannot be stored (here: a damaged store) removes the clip it encoded, so
// no clip is left without a row.
TEST(VoiceSessionCli, Checkin_SaveFails_ClipRemovedAndErrorReported)
{
    TempAppDirs dirs;
    const auto wav = makeSpokenFixture(dirs.root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    QDir().mkpath(dirs.appSupport());
    QFile store(dirs.appSupport() + QStringLiteral("/quorvane_poc.db"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(8192, '\x5a'));
    store.close();
    QProcess p;
    p.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("checkin"), *wav, QStringLiteral("--speed"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("velsa-cli: cannot open database"));
    EXPECT_EQ(QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files), QStringList());
}

// Like the app's, a session from a file ends after 45 minutes of audio: speech that starts ten
// seconds before the cap and runs on for a minute past it gives a clip of those ten seconds.
TEST(VoiceSessionCli, Session_FileRunsPastFortyFiveMinutes_ClipEndsAtTheCap)
{
    TempAppDirs dirs;
    constexpr std::int64_t kSilentSamples = 2690LL * 16000, kVoiceSamples = 70LL * 16000;
    const QString path = dirs.root() + QStringLiteral("/long.wav");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto dataBytes = static_cast<std::uint32_t>(2 * (kSilentSamples + kVoiceSamples));
        std::vector<std::uint8_t> header = pcm16ToWav({});
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<std::uint8_t>((dataBytes + 36) >> (8 * i));
            header[40 + i] = static_cast<std::uint8_t>(dataBytes >> (8 * i));
        }
        file.write(reinterpret_cast<const char *>(header.data()), static_cast<qint64>(header.size()));
        const QByteArray silence(2 * 16000 * 10, '\0');
        for (std::int64_t written = 0; written < kSilentSamples; written += silence.size() / 2) file.write(silence);
        // A buzzy 130-Hz tone with a 4-Hz tremolo, which speech detection takes for a voice.
        QByteArray voice(static_cast<qsizetype>(2 * kVoiceSamples), Qt::Uninitialized);
        for (qsizetype i = 0; i < kVoiceSamples; ++i) {
            const double t = double(i) / 16000.0;
            const double saw = 2.0 * (t * 130.0 - std::floor(t * 130.0 + 0.5));
            const auto v = static_cast<std::int16_t>(std::lround(0.3 * saw * (0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.0 * t)) * 32767.0));
            voice[2 * i] = static_cast<char>(v & 0xff);
            voice[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
        }
        file.write(voice);
    }
    QProcess p;
    p.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("session"), path, QStringLiteral("--speed"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const Json out = parseJson(p.readAllStandardOutput().toStdString()).value_or(Json());
    ASSERT_TRUE(out.contains("clip")) << out.dump();
    QFile clip(QString::fromStdString(out["clip"].get<std::string>()));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    const auto samples = decodeOpus(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
    EXPECT_GT(samples.size(), 8u * 16000);
    EXPECT_LE(samples.size(), 10u * 16000) << "the clip runs past 45 minutes";
    EXPECT_LE(out["speechMs"].get<std::int64_t>(), 10000);
}
