// SPDX-License-Identifier: MIT
// The event loop while a long check-in is stopped and analysed: 70 s of synthetic speech (the
// live extractor's cap) is captured at eight times real time, then `stopAndTranscribe` and `buildAcousticSignals` run
// while a 10-ms heartbeat measures how late the loop answers. Goal: the longest stall under
// 16 ms (one frame at 60 Hz); maxLoopBusyMs is the same measured in the loop thread's CPU time,
// which a busy machine does not inflate. Arg 0: no frame baseline, so the whole recording is measured at
// the stop; arg 1: the live marker engine ran, so the stop analyses the last segment.
#include "bench_signals.h"

#include "platform/audio/audio_capture.h"
#include "services/voice/audio_recording_service.h"
#include "services/voice/voice_input_controller.h"
#include "utils/async/compute_lane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// A capture whose chunks the benchmark hands in.
class ScriptedCapture final : public AudioCapture
{
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override { co_return std::vector<MicDevice>{}; }
    QCoro::Task<> start(CaptureConfig, ChunkHandler onChunk, ErrorHandler) override
    {
        _onChunk = std::move(onChunk);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        _onChunk = nullptr;
        co_return;
    }
    QCoro::Task<> cancel() override { co_await stop(); }
    bool isRecording() const override { return static_cast<bool>(_onChunk); }
    void push(const QByteArray &chunk)
    {
        if (_onChunk) _onChunk(chunk);
    }

private:
    ChunkHandler _onChunk;
};

// The loop thread's own CPU time, so a stall can be told from the scheduler not running us.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// For lining the trace up with a profiler's timestamps (perf record --clockid=monotonic).
double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// How late a 10-ms heartbeat fires: the longest time the loop was busy elsewhere. On a loaded
// machine lateness also counts time the scheduler gave to other processes, so the loop
// thread's CPU time between two beats is kept too: the longest run of the loop's own work.
class Heartbeat
{
public:
    static constexpr qint64 kBeatNs = 10'000'000;
    Heartbeat()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE") && now - _last - kBeatNs > 8'000'000)
                std::fprintf(stderr, "stall %.1f ms at %.1f ms\n", double(now - _last - kBeatNs) / 1e6, double(_last) / 1e6);
            _maxLateNs = std::max(_maxLateNs, now - _last - kBeatNs);
            const qint64 cpu = threadCpuNs();
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE") && cpu - _lastCpu > 5'000'000)
                std::fprintf(stderr, "busy %.1f ms before %.1f ms (monotonic %.6f s)\n", double(cpu - _lastCpu) / 1e6,
                             double(now) / 1e6, monotonicSeconds());
            _maxBusyNs = std::max(_maxBusyNs, cpu - _lastCpu);
            _lastCpu = cpu;
            _last = now;
        });
        _clock.start();
        _last = 0;
        _lastCpu = threadCpuNs();
        _timer.start();
    }
    double maxStallMs() const { return static_cast<double>(std::max<qint64>(_maxLateNs, 0)) / 1e6; }
    double maxBusyMs() const { return static_cast<double>(_maxBusyNs) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _maxLateNs = 0;
    qint64 _lastCpu = 0;
    qint64 _maxBusyNs = 0;
};

QByteArray speechPcm(double seconds)
{
    const std::vector<float> voice = syntheticVoice(static_cast<std::size_t>(seconds * 16000), 140.0, 0.3, 5);
    QByteArray pcm(static_cast<qsizetype>(voice.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < voice.size(); ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(voice[i], -1.0f, 1.0f) * 32767.0f));
        pcm[static_cast<qsizetype>(2 * i)] = static_cast<char>(v & 0xff);
        pcm[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>((v >> 8) & 0xff);
    }
    return pcm;
}

template<typename Done>
void pumpUntil(Done done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_CheckInStopStall(benchmark::State &state)
{
    QTemporaryDir dir;
    qputenv("VELSA_APP_SUPPORT_DIR", (dir.path() + QStringLiteral("/support")).toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", (dir.path() + QStringLiteral("/documents")).toUtf8());
    qputenv("VELSA_TEMP_DIR", (dir.path() + QStringLiteral("/temp")).toUtf8());
    const bool liveEngine = state.range(0) == 1;
    const QByteArray pcm = speechPcm(70.0);
    double worst = 0.0, busiest = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto capture = std::make_unique<ScriptedCapture>();
        ScriptedCapture *script = capture.get();
        auto recorder = std::make_shared<AudioRecordingService>(std::move(capture));
        VoiceInputController controller(recorder);
        bool started = false;
        auto start = [&]() -> QCoro::Task<> {
            started = liveEngine ? co_await controller.start(BaselineSet{}) : co_await controller.start();
        };
        QCoro::Task<> starting = start();
        pumpUntil([&] { return started || starting.isReady(); });
        if (!started) {
            state.SkipWithError("the session did not start (speech-activity model missing?)");
            break;
        }
        // The capture at eight times real time (a 128-ms chunk every 16 ms), so speech-activity
        // detection keeps up as it does live; then everything queued settles.
        QElapsedTimer feed;
        feed.start();
        for (qsizetype at = 0, chunk = 0; at < pcm.size(); at += 4096, ++chunk) {
            script->push(pcm.mid(at, 4096));
            pumpUntil([&] { return feed.elapsed() >= 16 * (chunk + 1); });
        }
        pumpUntil([&] { return controller.engine().idle() && feed.elapsed() >= 16 * (pcm.size() / 4096 + 30); });
        ComputeLane::instance().drain();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        Heartbeat heartbeat;
        bool done = false;
        auto stop = [&]() -> QCoro::Task<> {
            QElapsedTimer t;
            t.start();
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE")) std::fprintf(stderr, "stop begins at monotonic %.6f s\n", monotonicSeconds());
            co_await controller.stopAndTranscribe();
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE")) std::fprintf(stderr, "stopped at %lld ms\n", t.elapsed());
            const auto signals = co_await controller.buildAcousticSignals(1);
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE"))
                std::fprintf(stderr, "analysed at %lld ms (monotonic %.6f s)\n", t.elapsed(), monotonicSeconds());
            benchmark::DoNotOptimize(signals);
            done = true;
        };
        QCoro::Task<> stopping = stop();
        // Blocking between events, so the loop thread's CPU time is its own work only.
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worst = std::max(worst, heartbeat.maxStallMs());
        busiest = std::max(busiest, heartbeat.maxBusyMs());
    }
    state.counters["maxStallMs"] = worst;
    state.counters["maxLoopBusyMs"] = busiest;
}

} // namespace

BENCHMARK(BM_CheckInStopStall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
