// SPDX-License-Identifier: MIT
// velsa-cli session FILE.wav [--speed N]: one voice session from a WAV through the real
// controller (file-backed capture, speech-activity detection, live marker engine, Opus clip);
// prints {"clip", "speechMs", "frames", "signals"}.
// velsa-cli checkin FILE.wav [--speed N]: the same, then saved by the app's check-in recorder
// ({"id", "uuid", "clip"}, with "clip_error" {"kind", "message"} when it was saved without its
// clip and "features_error" without its features), or nothing stored and the clip deleted under
// 1500 ms of speech ({"saved": false, "reason": "too little speech: 1234 ms" | "no speech
// found"}); a failed save deletes the clip and exits 1. --speed 0 streams as fast as the loop
// turns. --stats adds {"stats"}: the
// longest event-loop stall seen by a 10-ms heartbeat and the process's CPU use over the session.
#include "cli.h"

#include "data/health_items_repository.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/audio_capture_file.h"
#include "services/voice/audio_recording_service.h"
#include "services/checkin/checkin_recorder.h"
#include "services/voice/voice_input_controller.h"
#include "services/voice/voice_session.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QCoroTimer>
#include <QFile>
#include <QTimer>

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {
struct SessionArgs {
    QString path;
    double speed = 1.0;
    bool stats = false;
};

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A heartbeat on the loop: how late it fires is how long the loop was busy elsewhere.
class LoopStallMeter
{
public:
    static constexpr int kBeatMs = 10;
    LoopStallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(kBeatMs);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0 && now - _last - qint64(kBeatMs) * 1000000 > 16000000) {
                ++_stallsOver16Ms;
                if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE"))
                    std::fprintf(stderr, "stall %lld ms at %lld ms\n", (now - _last) / 1000000 - kBeatMs, _last / 1000000);
            }
            if (_last >= 0 && now - _last - qint64(kBeatMs) * 1000000 > _maxStallNs) {
                _maxStallNs = now - _last - qint64(kBeatMs) * 1000000;
                _maxStallAtNs = _last;
            }
            _last = now;
        });
        _cpuStart = cpuSeconds();
        _clock.start();
        _timer.start();
    }
    // Stalls before this point (model sessions opening, the capture starting) are kept apart.
    void markRunning()
    {
        _startupStallNs = _maxStallNs;
        _maxStallNs = 0;
        _stallsOver16Ms = 0;
    }
    Json result() const
    {
        const double wallS = double(_clock.nsecsElapsed()) / 1e9;
        return Json{{"startupLoopStallMs", std::round(double(std::max<qint64>(_startupStallNs, 0)) / 1e4) / 100.0},
                    {"maxLoopStallMs", std::round(double(std::max<qint64>(_maxStallNs, 0)) / 1e4) / 100.0},
                    {"maxLoopStallAtMs", _maxStallAtNs / 1000000},
                    {"stallsOver16Ms", _stallsOver16Ms},
                    {"cpuPercentOfOneCore", wallS > 0 ? std::round((cpuSeconds() - _cpuStart) / wallS * 1000.0) / 10.0 : 0.0},
                    {"wallMs", std::llround(wallS * 1000.0)}};
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = -1;
    qint64 _maxStallNs = 0;
    qint64 _maxStallAtNs = 0;
    qint64 _startupStallNs = 0;
    int _stallsOver16Ms = 0;
    double _cpuStart = 0;
};

std::optional<SessionArgs> parseArgs(const CliArgs &cli)
{
    if (cli.positional.size() != 1) return std::nullopt;
    SessionArgs out;
    out.path = cli.positional.first();
    out.stats = cli.isSet("stats");
    if (const auto speed = cli.value("speed")) {
        bool ok = false;
        out.speed = speed->toDouble(&ok);
        if (!ok || out.speed < 0 || !std::isfinite(out.speed)) return std::nullopt;
    }
    return out;
}

struct SessionOutcome {
    CapturedClip clip;
    std::int64_t speechMs = 0;
    std::vector<Json> frames;
};

// Runs one session over the file; the controller stays alive for buildAcousticSignals. Like the
// app's, the session ends after 45 minutes of audio: the rest of a longer file is not read.
QCoro::Task<std::optional<SessionOutcome>> runSession(const SessionArgs &args, VoiceInputController &controller,
                                                      AudioRecordingService &recorder, LoopStallMeter *meter,
                                                      std::optional<BaselineSet> frameBaseline)
{
    if (!co_await controller.start(std::move(frameBaseline))) co_return std::nullopt;
    if (meter) meter->markRunning();
    // The capture ends with the file, its last chunk handed to the recorder; the recorder keeps
    // at most 45 minutes, and the session ends there as the app's does.
    while (recorder.isCapturing() && !recorder.reachedMaxDuration())
        co_await QCoro::sleepFor(std::chrono::milliseconds(args.speed > 0 ? 20 : 1));
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));  // the broadcast delivers the last chunk on a later turn
    while (!controller.engine().idle()) co_await QCoro::sleepFor(std::chrono::milliseconds(1));  // its last window
    SessionOutcome out;
    out.clip = co_await controller.stopAndTranscribe();
    out.speechMs = controller.speechMs();
    out.frames = controller.liveFrames();
    co_return out;
}

Json framesJson(const std::vector<Json> &frames)
{
    Json list = Json::array();
    for (const Json &f : frames) list.push_back(f);
    return list;
}

// The overlay's frame baseline: the stored check-ins' recent features; none (the live
// markers off) when they cannot be read.
QCoro::Task<std::optional<BaselineSet>> storedFrameBaseline()
{
    try {
        const std::vector<FeatureSnapshot> snapshots = co_await HealthItemsRepository().fetchRecentFeatureSnapshots();
        co_return BaselineSet::fromSnapshots(snapshots);
    } catch (const std::exception &e) {
        logWarning("⚠️", "voice", QStringLiteral("frame baseline load failed — live markers off: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QString describe(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}

// What the check-in's save gave, as the command prints it.
int printSaved(const CheckInSaveResult &result)
{
    switch (result.outcome) {
    case CheckInSaveOutcome::tooLittleSpeech: {
        const std::string reason = result.speechMs == 0 ? std::string("no speech found")
                                                        : "too little speech: " + std::to_string(result.speechMs) + " ms";
        printJson(Json{{"saved", false}, {"reason", reason}});
        return 0;
    }
    case CheckInSaveOutcome::failed:
        return cliError(QStringLiteral("%1 — the check-in was not saved (%2)")
                            .arg(describe(result.error), QString::fromLatin1(storeFailureName(result.failure()))));
    case CheckInSaveOutcome::saved: break;
    }
    Json out{{"id", result.id},
             {"uuid", result.uuid.toStdString()},
             {"clip", result.clipPath ? Json(result.clipPath->toStdString()) : Json(nullptr)}};
    if (result.clipError)
        out["clip_error"] = Json{{"kind", storeFailureName(result.clipFailure())}, {"message", describe(result.clipError).toStdString()}};
    if (result.featuresError) out["features_error"] = describe(result.featuresError).toStdString();
    printJson(out);
    return 0;
}

QCoro::Task<int> sessionCommand(CliArgs cli, bool store)
{
    const auto args = parseArgs(cli);
    if (!args) co_return cliError(store ? QStringLiteral("usage: checkin FILE.wav [--speed N]")
                                        : QStringLiteral("usage: session FILE.wav [--speed N] [--stats]"));
    if (!QFile::exists(args->path)) co_return cliError(QStringLiteral("no such file: ") + args->path);
    AudioCapture::setFileSource(args->path, args->speed);
    auto recorder = std::make_shared<AudioRecordingService>();
    auto session = std::make_shared<ControllerVoiceSession>(recorder);
    VoiceInputController &controller = session->controller();
    std::optional<LoopStallMeter> meter;
    if (args->stats) meter.emplace();
    // A stored check-in's markers are scored against the stored baseline, as in the app.
    std::optional<BaselineSet> frameBaseline = store ? co_await storedFrameBaseline() : std::optional<BaselineSet>(BaselineSet{});
    const auto outcome = co_await runSession(*args, controller, *recorder, meter ? &*meter : nullptr, std::move(frameBaseline));
    const Json stats = meter ? meter->result() : Json(nullptr);
    if (!outcome) co_return cliError(QStringLiteral("the voice session did not start: ") + controller.startFailureReason());

    if (!store) {
        if (!outcome->clip.wavPath) co_return cliError(QStringLiteral("the voice session stored no clip"));
        const auto signals = co_await controller.buildAcousticSignals(0);
        Json out{{"clip", outcome->clip.wavPath->toStdString()},
                 {"speechMs", outcome->speechMs},
                 {"frames", framesJson(outcome->frames)},
                 {"signals", signals ? signals->toMap() : Json(nullptr)}};
        if (meter) out["stats"] = stats;
        printJson(out);
        co_return 0;
    }

    // The app's own save: the speech check, the features, then one transaction for the row, its
    // features, frames, qualification and outbox row; the notification and the rest follow.
    bool refreshRequested = false;
    CheckInRecorderDeps deps;
    deps.refreshBaselines = [&refreshRequested] { refreshRequested = true; };
    const CheckInSaveResult result = co_await CheckInRecorder(deps).saveSession(session, outcome->clip);
    session->dispose();
    if (refreshRequested) {
        // Awaited here: the command's process ends with it.
        try {
            co_await BaselineCacheService::instance().refresh();
        } catch (const std::exception &e) {
            logWarning("⚠️", "baselines", QStringLiteral("refresh after the check-in failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    co_return printSaved(result);
}

constexpr CliOption kSpeed{"speed", "N", "stream the file at N times real time (0: as fast as the loop turns; default 1)"};

const CliCommand sessionReg{{"session", "session FILE.wav [--speed N] [--stats]",
                             "one voice session from a WAV through the real controller: clip, speech, frames, signals",
                             {kSpeed, {"stats", nullptr, "add the longest event-loop stall and the CPU use"}}},
                            [](CliArgs args) -> QCoro::Task<int> { co_return co_await sessionCommand(std::move(args), false); }};
const CliCommand checkinReg{{"checkin", "checkin FILE.wav [--speed N]",
                             "one voice session from a WAV, stored by the app's check-in recorder as the app would store it",
                             {kSpeed}},
                            [](CliArgs args) -> QCoro::Task<int> { co_return co_await sessionCommand(std::move(args), true); }};
} // namespace
