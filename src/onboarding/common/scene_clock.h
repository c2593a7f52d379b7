// SPDX-License-Identifier: MIT
// The one clock every onboarding wait goes through (typing, gaps, beats, auto-stop, countdowns).
// It sleeps on TimerSource::current(), so a test's ManualTimerSource drives it; on the real
// source each wait is multiplied by VELSA_TIME_SCALE (default 1; 0.1 runs ten times faster).
#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace SceneClock {

QCoro::Task<> sleep(std::chrono::milliseconds duration);
// Milliseconds on the current source (virtual ms under a manual source).
std::int64_t nowMs();
// The factor read from VELSA_TIME_SCALE: a positive finite number, else 1.
double timeScale();

} // namespace SceneClock

// A one-shot wait on SceneClock that can be replaced or cancelled: a replaced or cancelled
// wait never fires, nor one whose timer was destroyed. The callback runs on the loop.
class SceneTimer
{
public:
    SceneTimer() = default;
    SceneTimer(const SceneTimer &) = delete;
    SceneTimer &operator=(const SceneTimer &) = delete;
    ~SceneTimer() { cancel(); }

    // Replaces any pending wait.
    void start(std::chrono::milliseconds duration, std::function<void()> onFire);
    void cancel();
    bool active() const { return _slot->active; }

private:
    struct Slot {
        std::uint64_t token = 0;
        bool active = false;
    };
    std::shared_ptr<Slot> _slot = std::make_shared<Slot>();
};
