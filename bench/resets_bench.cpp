// SPDX-License-Identifier: MIT
// One frame of the timed reset player (its tick and property reads) and one paint of each
// painted figure; a 60-fps frame leaves about 16 ms, of which these should take well under 2.
#include "platform/audio/audio_player_fake.h"
#include "platform/system/frame_ticker.h"
#include "resets/player/reset_player_state.h"
#include "resets/visuals/reset_visuals.h"
#include "resets/player/reset_voice.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {
// Times the reset player's work for a frame using hand-fed time, then the drawing of four figures
// on an off-screen image. The player benchmark installs fake audio players and a fake ticker
// before it creates the player, and removes them once the player is gone. The figure benchmarks
// share `paintBench`, which owns the image, the painter and the moving level.
void BM_ResetPlayerTick(benchmark::State &state)
{
    ResetVoice voice([] { return std::make_unique<FakeAudioPlayer>(); }, AssetBundle(QStringLiteral("/nonexistent")));
    ResetAmbience ambience([] { return std::make_unique<FakeAudioPlayer>(); }, AssetBundle(QStringLiteral("/nonexistent")), &voice);
    ResetVoice::setInstanceForTest(&voice);
    ResetAmbience::setInstanceForTest(&ambience);
    FakeFrameTicker *ticker = nullptr;
    FrameTicker::setFactoryForTest([&ticker] {
        auto t = std::make_unique<FakeFrameTicker>();
        // The loop reaches the ticker through this raw pointer, as ownership leaves with the
        // return; the factory must have run before the first tick.
        ticker = t.get();
        return std::unique_ptr<FrameTicker>(std::move(t));
    });
    {
        ResetPlayerState player;
        player.setExerciseId(QStringLiteral("box"));
        player.componentComplete();
        player.toggleRun();
        const double total = player.runner()->total();
        std::int64_t frame = 0;
        for (auto _ : state) {
            // Frames 16.7 ms apart, wrapping before the end so the run never finishes.
            const double t = std::fmod(++frame / 60.0, total - 1);
            // Before any wrap, frame 30 is 0.5 s into the run and is sent as 500000 microseconds.
            ticker->tick(std::chrono::microseconds(std::int64_t(t * 1e6)));
            benchmark::DoNotOptimize(player.level() + player.edgeProgress() + player.progress());
            benchmark::DoNotOptimize(player.label().size() + player.countdown().size());
        }
    }
    // The hooks refer to locals of this function, so they are cleared before those go out of
    // scope.
    FrameTicker::setFactoryForTest({});
    ResetAmbience::setInstanceForTest(nullptr);
    ResetVoice::setInstanceForTest(nullptr);
}
BENCHMARK(BM_ResetPlayerTick);

void paintBench(benchmark::State &state, int extent, double margin, const std::function<void(QPainter &, double)> &draw)
{
    QImage image(extent, extent, QImage::Format_ARGB32_Premultiplied);
    double level = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(margin, margin);
        // Steps through 0 to 1: the 77th step reaches 1.001 and wraps to about 0.001.
        level = std::fmod(level + 0.013, 1);
        draw(p, level);
    }
}

void BM_PaintSighOrb(benchmark::State &s)
{
    // The extent is the size argument plus both margins: 230 + 2 * 48 = 326.
    paintBench(s, 326, 48, [](QPainter &p, double l) { ResetFigures::paintSighOrb(p, 230, l); });
}
void BM_PaintBoxTracer(benchmark::State &s)
{
    paintBench(s, 270, 40, [](QPainter &p, double l) { ResetFigures::paintBoxTracer(p, 190, l, 1, l); });
}
void BM_PaintCoherentRings(benchmark::State &s)
{
    paintBench(s, 240, 0, [](QPainter &p, double l) { ResetFigures::paintCoherentRings(p, 240, l); });
}
void BM_PaintBloom(benchmark::State &s)
{
    paintBench(s, 226, 8, [](QPainter &p, double l) { ResetFigures::paintBloom(p, 210, l); });
}
BENCHMARK(BM_PaintSighOrb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBoxTracer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCoherentRings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBloom)->Unit(benchmark::kMicrosecond);
} // namespace
