// SPDX-License-Identifier: MIT
// From the tap on End to the saved row, for a five-minute check-in fed from a WAV file through
// the real voice session (speech activity, live marker engine, speaker and affect models, Opus
// clip) and the real check-in recorder on a temporary database. The counters split the time by
// save step (ms): the overlay's 32-ms hand-over, stop (engine flush, speech-activity drain,
// crop, Opus encode and write), acoustic signals, the one write (row, feature row, frames,
// earlier qualifications, qualification and outbox row in one transaction), and the rest
// (notification, change signal, usage event).
// VELSA_BENCH_WAV names a 16-kHz mono WAV of speech to use in place of the spoken one.
#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/audio_capture_file.h"
#include "utils/audio/opus_codec.h"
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
constexpr int kSessionSeconds = 300;

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Five minutes of espeak-ng speech (a paragraph between short pauses, repeated); cached in temp.
QString spokenFiveMinutes()
{
    if (const char *env = std::getenv("VELSA_BENCH_WAV")) return QString::fromUtf8(env);
    const QString out = QDir::tempPath() + QStringLiteral("/velsa_checkin_bench_%1s.wav").arg(kSessionSeconds);
    if (QFile::exists(out)) return out;
    const QString raw = QDir::tempPath() + QStringLiteral("/velsa_checkin_bench_raw.wav");
    const QString text = QStringLiteral(
        "This morning I woke up a little tired, but the coffee helped and the walk to work was pleasant. "
        "The meeting ran long and I felt some pressure about the deadline, although the team was supportive. "
        "Tonight I plan to cook something simple, call my sister, and get to bed early.");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, text})) return {};
    if (!run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                     QStringLiteral("-b"), QStringLiteral("16"), out, QStringLiteral("pad"), QStringLiteral("0.4"),
                                     QStringLiteral("0.4"), QStringLiteral("repeat"), QStringLiteral("40"), QStringLiteral("trim"),
                                     QStringLiteral("0"), QString::number(kSessionSeconds)}))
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

void BM_EndToSavedRow5MinFileSession(benchmark::State &state)
{
    const QString wav = spokenFiveMinutes();
    if (wav.isEmpty()) {
        state.SkipWithError("espeak-ng or sox missing (or set VELSA_BENCH_WAV)");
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
        AudioCapture::setFileSource(wav, static_cast<double>(state.range(0)));  // 0: as fast as the loop turns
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
        pump([&] { return recorder->recordedDurationMs() >= fileMs; }, 600000);
        pump([&] { return session->controller().engine().idle(); }, 60000);
        state.ResumeTiming();

        sinceEnd.start();
        overlay.endSession();
        pump([&] { return saved; }, 600000);

        state.PauseTiming();
        pump([&] { return closed; }, 10000);
        overlay.dispose();
        if (!saved) {
            state.SkipWithError("nothing saved (too little speech found?)");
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
// Arg: the feed's speed (times real time; 0 = unpaced, so the compute lane still has a backlog
// of windows and speech-activity frames when End is tapped).
BENCHMARK(BM_EndToSavedRow5MinFileSession)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace
