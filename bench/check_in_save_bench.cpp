// SPDX-License-Identifier: MIT
// From the tap on End to "Got it — thank you" (the overlay's captured phase) and to the saved
// row, for check-ins of 1, 5 and 45 minutes of real speech fed through the file capture and the
// real voice session (speech activity, live marker engine, speaker and affect models, Opus
// clip) and the real check-in recorder on a temporary database. The feed runs unpaced, and End
// is tapped once everything captured has been analysed, as after a live capture. The counters
// split the time by save step (ms): the overlay's 32-ms hand-over, stop (engine flush,
// speech-activity drain, crop, Opus encode and write), acoustic signals, the one write (row,
// feature row, frames, earlier qualifications, qualification and outbox row in one
// transaction), and the rest (notification, change signal, usage event). Goal: End to "Got it"
// within 1 s at every length.
// The speech: pocketsphinx-testdata's LibriVox sentences joined with 0.6-s pauses and repeated
// (else espeak-ng); VELSA_BENCH_WAV names a 16-kHz mono WAV of speech to use instead.
#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/audio_capture_file.h"
#include "utils/audio/opus_codec.h"
#include "utils/async/compute_lane.h"
#include "services/vad/speech_vad_service.h"
#include "platform/system/keep_awake_fake.h"
#include "services/host/desktop_session_bridge.h"
#include "data/log_change_bus.h"
#include "widgets/shell/voice_check_in_overlay_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

namespace {
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `seconds` of speech, cached in temp.
QString speech(int seconds)
{
    if (const char *env = std::getenv("VELSA_BENCH_WAV")) return QString::fromUtf8(env);
    const QString out = QDir::tempPath() + QStringLiteral("/velsa_checkin_bench_speech_%1s.wav").arg(seconds);
    if (QFile::exists(out)) return out;
    const QString joined = QDir::tempPath() + QStringLiteral("/velsa_checkin_bench_joined.wav");
    QStringList parts;
    for (const char *id : {"0870", "0880", "0890", "0920", "0930"}) {
        const QString path = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(id));
        if (QFile::exists(path)) parts << path;
    }
    bool made = false;
    if (!parts.isEmpty()) {
        made = run(QStringLiteral("sox"), parts + QStringList{joined, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("0.6")});
    } else {
        const QString raw = QDir::tempPath() + QStringLiteral("/velsa_checkin_bench_raw.wav");
        const QString text = QStringLiteral(
            "This morning I woke up a little tired, but the coffee helped and the walk to work was pleasant. "
            "The meeting ran long and I felt some pressure about the deadline, although the team was supportive. "
            "Tonight I plan to cook something simple, call my sister, and get to bed early.");
        made = run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, text}) &&
               run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                           QStringLiteral("-b"), QStringLiteral("16"), joined, QStringLiteral("pad"), QStringLiteral("0.4"),
                                           QStringLiteral("0.4")});
    }
    if (!made) return {};
    // Enough repeats for 45 minutes of the shortest joined piece (about 15 s).
    if (!run(QStringLiteral("sox"), {joined, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                     QStringLiteral("-b"), QStringLiteral("16"), out, QStringLiteral("repeat"),
                                     QString::number(seconds / 10 + 1), QStringLiteral("trim"), QStringLiteral("0"), QString::number(seconds)}))
        return {};
    return out;
}

using Times = std::map<std::string, double>;

double msSince(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// The live speech-activity service, with its end-of-utterance drain timed.
class TimedVad : public SpeechActivityPort
{
public:
    TimedVad(std::shared_ptr<SpeechActivityPort> inner, Times &times) : _inner(std::move(inner)), _times(times) {}
    QCoro::Task<bool> ensureReady() override { co_return co_await _inner->ensureReady(); }
    void startUtterance() override { _inner->startUtterance(); }
    void feed(const QByteArray &chunk) override { _inner->feed(chunk); }
    QCoro::Task<> endUtterance() override
    {
        QElapsedTimer t;
        t.start();
        co_await _inner->endUtterance();
        _times["stop_vad_drain"] += msSince(t);
    }
    std::optional<SpeechWindow> speechWindow() const override { return _inner->speechWindow(); }
    std::optional<SpeechWindow> speechSoFar() const override { return _inner->speechSoFar(); }

private:
    std::shared_ptr<SpeechActivityPort> _inner;
    Times &_times;
};

VoiceInputDeps timedDeps(Times &times)
{
    VoiceInputDeps deps;
    deps.vad = std::make_shared<TimedVad>(SpeechActivityPort::live(), times);
    return deps;
}

// The real session, with its stop and signal steps timed.
class TimedSession : public ControllerVoiceSession
{
public:
    TimedSession(std::shared_ptr<AudioRecordingService> recorder, Times &times)
        : ControllerVoiceSession(std::move(recorder), timedDeps(times)), _times(times)
    {
    }
    QCoro::Task<CapturedClip> stopAndTranscribe() override
    {
        QElapsedTimer t;
        t.start();
        auto clip = co_await ControllerVoiceSession::stopAndTranscribe();
        _times["stop"] += msSince(t);
        co_return clip;
    }
    QCoro::Task<std::optional<VoiceSignals>> buildAcousticSignals(std::int64_t id) override
    {
        QElapsedTimer t;
        t.start();
        auto out = co_await ControllerVoiceSession::buildAcousticSignals(id);
        _times["signals"] += msSince(t);
        co_return out;
    }

private:
    Times &_times;
};

bool pump(const std::function<bool()> &done, int ceilingMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ceilingMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void BM_CheckInEnd(benchmark::State &state)
{
    const QString wav = speech(static_cast<int>(state.range(0)) * 60);
    if (wav.isEmpty()) {
        state.SkipWithError("sox (and pocketsphinx-testdata or espeak-ng) missing, or set VELSA_BENCH_WAV");
        return;
    }
    QTemporaryDir dir;
    qputenv("VELSA_APP_SUPPORT_DIR", (dir.path() + QStringLiteral("/support")).toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", (dir.path() + QStringLiteral("/documents")).toUtf8());
    qputenv("VELSA_TEMP_DIR", (dir.path() + QStringLiteral("/temp")).toUtf8());
    const std::int64_t fileMs = (QFile(wav).size() - 44) / 32;
    Times total;
    double endToSaved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Times times;
        AudioCapture::setFileSource(wav, 0.0);  // as fast as the loop turns
        auto recorder = std::make_shared<AudioRecordingService>();
        LogChangeBus bus;
        bool saved = false, closed = false;
        QElapsedTimer sinceEnd;
        VoiceCheckInDeps deps;
        auto session = std::make_shared<TimedSession>(recorder, times);
        deps.session = session;
        deps.store = CheckInStore::over(HealthItemsRepository{});
        deps.save.write = [&times](CheckInRows rows) -> QCoro::Task<SavedCheckInRow> {
            QElapsedTimer t;
            t.start();
            const SavedCheckInRow row = co_await HealthItemsRepository().saveCheckIn(std::move(rows));
            times["write"] += msSince(t);
            co_return row;
        };
        deps.save.changeBus = &bus;
        deps.keepAwake = std::make_shared<RecordingKeepAwake>();
        deps.save.savedAction = [&](std::int64_t) {
            saved = true;
            times["end_to_saved"] = msSince(sinceEnd);
        };
        deps.closeAction = [&] { closed = true; };
        deps.save.refreshBaselines = [] {};
        deps.save.track = [](const QString &, Json, AnalyticsTier) {};
        VoiceCheckInOverlayState overlay(deps);
        overlay.open();
        overlay.firstFrameDrawn();
        if (!pump([&] { return overlay.phase() == VoiceCheckInOverlayState::Phase::listening; }, 30000)) {
            state.SkipWithError("the voice session did not start");
            return;
        }
        pump([&] { return recorder->recordedDurationMs() >= fileMs; }, 3600000);
        // Everything captured analysed, as when End is tapped on a live capture.
        pump([&] {
            return session->controller().engine().idle() && SpeechVadService::instance().pendingSamples() < 4096 &&
                   ComputeLane::instance().backlog() == 0;
        },
             600000);
        state.ResumeTiming();

        sinceEnd.start();
        overlay.endSession();
        const bool gotIt = pump([&] {
            return overlay.phase() == VoiceCheckInOverlayState::Phase::captured || overlay.phase() == VoiceCheckInOverlayState::Phase::error || closed;
        },
                                600000) &&
                           overlay.phase() == VoiceCheckInOverlayState::Phase::captured;
        times["end_to_got_it"] = msSince(sinceEnd);

        state.PauseTiming();
        pump([&] { return closed; }, 10000);
        overlay.dispose();
        if (!saved) {
            state.SkipWithError("nothing saved (too little speech found?)");
            return;
        }
        if (!gotIt) {
            state.SkipWithError("no \"Got it\" phase");
            return;
        }
        endToSaved += times["end_to_saved"];
        for (const auto &[k, v] : times) total[k] += v;
        QCoro::waitFor(AppDatabase::instance().closeAndDelete());
        AudioCapture::setFileSource(std::nullopt);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    for (const auto &[k, v] : total) state.counters[k + "_ms"] = v / n;
    double steps = 0;
    for (const char *k : {"stop", "signals", "write"}) steps += total[k];
    state.counters["other_ms"] = (endToSaved - steps) / n;
    state.counters["audio_s"] = static_cast<double>(fileMs) / 1000.0;
    // For the split of the stop: the Opus encode of the whole file alone, on this thread.
    const QByteArray pcm = FileAudioCapture::readPcm16(wav);
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(encodeOpus(std::span(reinterpret_cast<const std::int16_t *>(pcm.constData()), static_cast<size_t>(pcm.size() / 2))));
    state.counters["opus_encode_alone_ms"] = msSince(t);
}
// Arg: minutes of speech.
BENCHMARK(BM_CheckInEnd)->Arg(1)->Arg(5)->Arg(45)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace
