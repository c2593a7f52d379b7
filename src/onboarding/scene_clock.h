// SPDX-License-Identifier: MIT
// The one clock every onboarding wait goes through (typing, gaps, beats, auto-stop, countdowns).
// It sleeps on TimerSource::current(), so a test's ManualTimerSource drives it; on the real
// source each wait is multiplied by VELSA_TIME_SCALE (default 1; 0.1 runs ten times faster).
#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>

namespace SceneClock {

QCoro::Task<> sleep(std::chrono::milliseconds duration);
// Milliseconds on the current source (virtual ms under a manual source).
std::int64_t nowMs();
// The factor read from VELSA_TIME_SCALE: a positive finite number, else 1.
double timeScale();

} // namespace SceneClock
