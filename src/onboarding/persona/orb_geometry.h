// SPDX-License-Identifier: MIT
// Geometry and motion curves of the onboarding views (orb, bar glyph, typing dots, pulse ring),
// as plain functions so the painted items and the tests share them.
#pragma once

#include <cstdint>
#include <vector>

namespace orb {

// Rounds to the nearest whole number, halves away from zero.
int roundHalfAway(double x);

int barCount(double size);       // size / 11, at least 3
int glyphHeight(double size);    // 0.34 × size
int haloBand(double size);       // 0.12 × size
int box(double size, bool halo); // size, or size + 2 × band with the halo
inline constexpr double kGradientRadius = 1.05; // × the diameter
inline constexpr int kHaloPeriodMs = 1900;

inline constexpr double kBarWidth = 2.5;
inline constexpr double kBarSpacing = 2.5;
double glyphWidth(int bars);
// Bar heights of a still glyph (at 55 % opacity) and of a running one at t in [0, 1).
double stillBarHeight(int index, double height);
double waveBarHeight(int index, double t, double height);

// 0 → 1 → 0 over a reversing repeat of `periodMs` each way.
double reversing(std::int64_t elapsedMs, int periodMs);
// 0 → 1 repeating forward.
double forward(std::int64_t elapsedMs, int periodMs);

double haloScale(double v);
double haloOpacity(double v);

// The typing dot i at t: how far it is raised (px) and its opacity.
struct DotPose {
    double raise;
    double opacity;
};
DotPose typingDot(int index, double t);

} // namespace orb
