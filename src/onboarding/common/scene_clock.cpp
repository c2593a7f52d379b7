// SPDX-License-Identifier: MIT
#include "onboarding/common/scene_clock.h"

#include "utils/async/async.h"
#include "utils/async/timer_source.h"

#include <QtGlobal>

#include <cmath>

namespace SceneClock {

// Runs scene waits on the current TimerSource, scaling them only when that is the real source, and
// builds a replaceable one-shot timer on the same sleep. Every SceneTimer wait is a detached
// coroutine holding the shared Slot and the token it started with. Both start and cancel advance
// the token, so an older wait wakes, sees a mismatch and ends without calling back.
double timeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("VELSA_TIME_SCALE").toDouble(&ok);
        return ok && std::isfinite(v) && v > 0 ? v : 1.0;
    }();
    return scale;
}

QCoro::Task<> sleep(std::chrono::milliseconds duration)
{
    TimerSource &source = TimerSource::current();
    // A manual source keeps its virtual durations exact. On the real one a factor of 0.1 turns 450
    // ms into 45 ms.
    if (&source == &TimerSource::real() && timeScale() != 1.0)
        duration = std::chrono::milliseconds(std::llround(double(duration.count()) * timeScale()));
    co_await source.sleep(duration);
}

std::int64_t nowMs() { return TimerSource::current().elapsedMs(); }

} // namespace SceneClock

void SceneTimer::start(std::chrono::milliseconds duration, std::function<void()> onFire)
{
    const std::uint64_t mine = ++_slot->token;
    _slot->active = true;
    // The lambda captures nothing: parameters are copied into the coroutine frame, while captures
    // would die with the temporary lambda at the first wait.
    spawn([](std::shared_ptr<Slot> slot, std::uint64_t mine, std::chrono::milliseconds duration,
             std::function<void()> onFire) -> QCoro::Task<> {
        co_await SceneClock::sleep(duration);
        if (slot->token != mine) co_return;
        // Cleared before the callback, so a start made inside onFire keeps its own active flag.
        slot->active = false;
        onFire();
    }(_slot, mine, duration, std::move(onFire)),
          "scene timer");
}

void SceneTimer::cancel()
{
    ++_slot->token;
    _slot->active = false;
}
