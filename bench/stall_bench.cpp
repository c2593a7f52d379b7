// SPDX-License-Identifier: MIT
// The event loop while a long check-in is stopped and analysed: 70 s of synthetic speech (the
// live extractor's cap) is captured at eight times real time, then `stopAndTranscribe` and `buildAcousticSignals` run
// while a 10-ms heartbeat measures how late the loop answers. Goal: the longest stall under
// 16 ms (one frame at 60 Hz); maxLoopBusyMs is the same measured in the loop thread's CPU time,
// which a busy machine does not inflate. Arg 0: no frame baseline, so the whole recording is measured at
// the stop; arg 1: the live marker engine ran, so the stop analyses the last segment.
#include "bench_signals.h"
#include "loop_heartbeat.h"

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
