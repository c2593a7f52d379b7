// SPDX-License-Identifier: MIT
// Waiting on a clock that tests can drive: screen states sleep through `TimerSource::current()`,
// which is the real event-loop timer unless a test installs a manual one. Loop-affine.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>

class TimerSource
{
public:
    virtual ~TimerSource() = default;
    // Resumes on the event loop once `duration` has passed on this source.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
    // Milliseconds since an arbitrary fixed origin of this source.
    virtual std::int64_t elapsedMs() const = 0;

    static TimerSource &real();
    // The source screen states use; `nullptr` restores the real one.
    static TimerSource &current();
    static void setCurrentForTest(TimerSource *source);
};

// A source that moves only when told: `advance` resumes, in due order, every sleeper whose
// deadline has come. Sleepers resume inline, on the caller's stack.
class ManualTimerSource final : public TimerSource
{
public:
    ManualTimerSource();
    ~ManualTimerSource() override;

    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    std::int64_t elapsedMs() const override { return _nowMs; }
    void advance(std::chrono::milliseconds by);
    int sleepers() const;

private:
    std::int64_t _nowMs = 0;
    std::uint64_t _order = 0;
    struct Impl;
    Impl *_impl;
};
