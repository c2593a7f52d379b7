// SPDX-License-Identifier: MIT
#include "onboarding/persona/orb_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orb {

// Turns a view's size into whole-pixel measures, and a time or phase into bar heights, halo values
// and dot poses. The functions keep no state, so equal arguments give equal results. Millisecond
// times become a 0 to 1 value through reversing or forward, while the wave and dot curves wrap
// their own phase.
int roundHalfAway(double x) { return int(std::round(x)); }

int barCount(double size) { return std::max(3, roundHalfAway(size / 11.0)); }
int glyphHeight(double size) { return roundHalfAway(0.34 * size); }
int haloBand(double size) { return roundHalfAway(0.12 * size); }
int box(double size, bool halo) { return roundHalfAway(size) + (halo ? 2 * haloBand(size) : 0); }

double glyphWidth(int bars) { return bars <= 0 ? 0 : bars * kBarWidth + (bars - 1) * kBarSpacing; }

// Indexes 0 to 4 give 0.4, 0.65, 0.9, 0.525 and 0.775 of the height, then repeat.
double stillBarHeight(int index, double height) { return height * (double((7 * index) % 5) / 8.0 + 0.4); }

namespace {
// Using floor keeps negative phases in range: -0.1 becomes 0.9.
double unitMod(double x) { return x - std::floor(x); }
} // namespace

double waveBarHeight(int index, double t, double height)
{
    const double p = unitMod(t - 0.1 * index);
    return height * ((std::cos(2 * std::numbers::pi * p) * 0.5 + 0.5) * 0.7 + 0.3);
}

double reversing(std::int64_t elapsedMs, int periodMs)
{
    if (periodMs <= 0) return 0;
    // The second modulo lifts negative times into range. With a period of 1900, 2850 ms is on the
    // way back: (3800 - 2850) / 1900 = 0.5.
    const std::int64_t phase = ((elapsedMs % (2 * periodMs)) + 2 * periodMs) % (2 * periodMs);
    return phase <= periodMs ? double(phase) / periodMs : double(2 * periodMs - phase) / periodMs;
}

double forward(std::int64_t elapsedMs, int periodMs)
{
    if (periodMs <= 0) return 0;
    return double(((elapsedMs % periodMs) + periodMs) % periodMs) / periodMs;
}

double haloScale(double v) { return 1 + 0.18 * v; }
double haloOpacity(double v) { return std::clamp(0.7 - 0.45 * v, 0.0, 1.0); }

DotPose typingDot(int index, double t)
{
    const double p = unitMod(t - 0.16 * index);
    const double w = p < 0.5 ? 2 * p : 2 * (1 - p);
    return {3 * w, 0.35 + 0.65 * w};
}

} // namespace orb
