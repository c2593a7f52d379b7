// SPDX-License-Identifier: MIT
#include "utils/async/timer_source.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace {
// Supplies the clocks that coroutines sleep on. A file-level pointer selects the source in use and
// falls back to the event-loop one, which waits on a QTimer. The manual source keeps a list of
// parked coroutine handles with their deadlines: sleep adds to it, and advance takes due entries
// out and resumes them while moving the time forward.
class RealTimerSource final : public TimerSource
{
public:
    RealTimerSource() { _clock.start(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(duration);
        co_await timer;
    }
    std::int64_t elapsedMs() const override { return _clock.elapsed(); }

private:
    QElapsedTimer _clock;
};

TimerSource *g_current = nullptr;
} // namespace

TimerSource &TimerSource::real()
{
    static RealTimerSource source;
    return source;
}

TimerSource &TimerSource::current()
{
    return g_current ? *g_current : real();
}

void TimerSource::setCurrentForTest(TimerSource *source)
{
    g_current = source;
}

struct ManualTimerSource::Impl {
    struct Entry {
        std::int64_t deadline;
        std::uint64_t order;
        std::coroutine_handle<> handle;
    };
    std::vector<Entry> entries;
};

ManualTimerSource::ManualTimerSource() : _impl(new Impl) {}

ManualTimerSource::~ManualTimerSource()
{
    // Sleepers still parked are left suspended; their frames belong to their tasks.
    if (g_current == this) g_current = nullptr;
    delete _impl;
}

QCoro::Task<> ManualTimerSource::sleep(std::chrono::milliseconds duration)
{
    struct Awaiter {
        Impl *impl;
        std::int64_t deadline;
        std::uint64_t order;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { impl->entries.push_back({deadline, order, h}); }
        void await_resume() const noexcept {}
    };
    // A zero or negative wait finishes at once and never shows up in sleepers().
    if (duration.count() <= 0) co_return;
    const std::uint64_t order = _order++;
    co_await Awaiter{_impl, _nowMs + duration.count(), order};
}

void ManualTimerSource::advance(std::chrono::milliseconds by)
{
    const std::int64_t target = _nowMs + by.count();
    // The minimum is searched afresh each round, since a resumed coroutine may park again within
    // the same step: a 30 ms repeating sleeper advanced by 100 ms from zero wakes at 30, 60 and
    // 90.
    for (;;) {
        auto &entries = _impl->entries;
        auto next = std::min_element(entries.begin(), entries.end(), [](const Impl::Entry &a, const Impl::Entry &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        if (next == entries.end() || next->deadline > target) break;
        _nowMs = std::max(_nowMs, next->deadline);
        // Copy the handle and erase first: resuming can add to entries and invalidate the
        // iterator.
        const auto handle = next->handle;
        entries.erase(next);
        handle.resume();
    }
    _nowMs = target;
}

int ManualTimerSource::sleepers() const
{
    return static_cast<int>(_impl->entries.size());
}
