// SPDX-License-Identifier: MIT
// The persona orb at size 88 with its halo: a steady frame (shadow cached) and the first paint
// (the shadow blur included).
#include "onboarding/persona/kivo_orb.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

static void BM_OrbFrame88Halo(benchmark::State &state)
{
    KivoOrb orb;
    orb.setSize(88);
    orb.setOrbState(KivoOrbState::Listening);
    orb.setSize(88);
    orb.setWidth(orb.implicitWidth());
    orb.setHeight(orb.implicitHeight());
    QImage target(int(orb.width()), int(orb.height()), QImage::Format_ARGB32_Premultiplied);
    {
        // Paints once before the timed loop so the shadow is already cached when timing starts;
        // the inner scope ends this painter before the loop opens another on the same image.
        QPainter warm(&target);
        orb.paintFrame(warm, 0.3, 0.2);
    }
    double v = 0;
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        orb.paintFrame(p, v, v);
        // Both paint arguments climb from 0 to about 1 in steps of 0.01, then wrap to 0, so
        // successive frames differ.
        v = v > 0.99 ? 0 : v + 0.01;
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_OrbFrame88Halo)->Unit(benchmark::kMicrosecond);

static void BM_OrbFirstPaint88Halo(benchmark::State &state)
{
    QImage target(110, 110, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new orb each iteration carries over no shadow cached by the last one, so the blur is
        // paid again; construction and the setters are timed too.
        KivoOrb orb;
        orb.setSize(88);
        orb.setOrbState(KivoOrbState::Listening);
        orb.setWidth(110);
        orb.setHeight(110);
        target.fill(Qt::transparent);
        QPainter p(&target);
        orb.paintFrame(p, 0, 0);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_OrbFirstPaint88Halo)->Unit(benchmark::kMicrosecond);
