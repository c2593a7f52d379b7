// SPDX-License-Identifier: MIT
// How long the event loop was kept from answering: a heartbeat (every 10 ms unless told) notes
// how late it fires (maxStallMs, and how many times over 100 ms and over 250 ms: stallsOver100Ms,
// stallsOver250Ms) and the loop thread's own CPU time between two beats (maxBusyMs, which a busy
// machine does not inflate). VELSA_STALL_TRACE prints every stall over 8 ms.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

// The loop thread's own CPU time, so a stall can be told from the scheduler not running us.
inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// For lining the trace up with a profiler's timestamps (perf record --clockid=monotonic).
inline double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// How late a heartbeat fires: the longest time the loop was busy elsewhere. On a loaded
// machine lateness also counts time the scheduler gave to other processes, so the loop
// thread's CPU time between two beats is kept too: the longest run of the loop's own work.
class Heartbeat
{
public:
    static constexpr qint64 kLongStallNs = 100'000'000;
    static constexpr qint64 kFreezeNs = 250'000'000;
    // A shorter beat measures a stall closer to the stretch that held the loop (a beat that
    // falls due during it is late by the stretch less up to one beat).
    explicit Heartbeat(int beatMs = 10) : _beatNs(qint64(beatMs) * 1'000'000)
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(beatMs);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE") && now - _last - _beatNs > 8'000'000)
                std::fprintf(stderr, "stall %.1f ms at %.1f ms\n", double(now - _last - _beatNs) / 1e6, double(_last) / 1e6);
            _maxLateNs = std::max(_maxLateNs, now - _last - _beatNs);
            if (now - _last - _beatNs > kLongStallNs) ++_longStalls;
            if (now - _last - _beatNs > kFreezeNs) ++_freezes;
            const qint64 cpu = threadCpuNs();
            if (qEnvironmentVariableIsSet("VELSA_STALL_TRACE") && cpu - _lastCpu > 5'000'000)
                std::fprintf(stderr, "busy %.1f ms before %.1f ms (monotonic %.6f s)\n", double(cpu - _lastCpu) / 1e6,
                             double(now) / 1e6, monotonicSeconds());
            _maxBusyNs = std::max(_maxBusyNs, cpu - _lastCpu);
            _lastCpu = cpu;
            _last = now;
        });
        _clock.start();
        _last = 0;
        _lastCpu = threadCpuNs();
        _timer.start();
    }
    double maxStallMs() const { return static_cast<double>(std::max<qint64>(_maxLateNs, 0)) / 1e6; }
    double maxBusyMs() const { return static_cast<double>(_maxBusyNs) / 1e6; }
    int stallsOver100Ms() const { return _longStalls; }
    int stallsOver250Ms() const { return _freezes; }

private:
    qint64 _beatNs;
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _maxLateNs = 0;
    qint64 _lastCpu = 0;
    qint64 _maxBusyNs = 0;
    int _longStalls = 0;
    int _freezes = 0;
};
