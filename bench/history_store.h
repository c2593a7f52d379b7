// SPDX-License-Identifier: MIT
// The long-history stores the benchmarks share: `n` real-shaped check-ins (five a day back from
// now, each with its feature row, 20 session frames and an uploaded clip file of 1.5 KB in the
// recordings folder), seeded once under $TMPDIR/velsa_history_bench/<n>/ and copied fresh for
// every run; and running a task to its end on the event loop.
#pragma once

#include "utils/text/json.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace history_store {

inline constexpr int kPerDay = 5;
inline constexpr const char *kOwner = "benchOwnerHistory0000A";

struct Rng {
    unsigned state = 7;
    unsigned next() { return (state = state * 1103515245u + 12345u) >> 16; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() % 10000) / 10000.0; }
};

// A check-in's 20 session frames and its feature row's values.
Json framesOf(Rng &rng);
Json signalsOf(Rng &rng);
// `count` frames as a session stores them, one each 10 s.
Json sessionFramesOf(Rng &rng, int count);
// Five a day back from now, newest first.
QDateTime capturedAt(const QDateTime &now, int k);

// The seeded store's folder: support/ (database, owner file) and documents/ (the clips).
QString seededStore(int n);
// The seeded store of `n` check-ins (without clips) whose check-ins of the last 90 days hold
// `sessionFrames` frames each, made once.
QString seededStoreWithLongFrames(int n, int sessionFrames);

// A fresh copy of the seeded store in `root` (support/, documents/ with the clips when
// `withClips`, temp/), the stored clip paths pointed at the copy, and the app's folder variables
// pointed at `root`; `sessionFrames` > 0: the one whose recent check-ins hold that many frames
// (without clips). The app database, owner id and cached baselines start over.
void copyStoreInto(int n, const QString &root, bool withClips, int sessionFrames = 0);

// A copy in a temporary folder of its own, removed with the object.
struct StoreCopy {
    QTemporaryDir dir;
    StoreCopy(int n, bool withClips, int sessionFrames = 0);
    ~StoreCopy();
};

template<typename Done>
void pumpUntil(Done done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template<typename T>
T runOnLoop(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<> {
        result = co_await task;
        done = true;
    };
    auto driving = drive();
    pumpUntil([&] { return done; });
    return std::move(*result);
}

} // namespace history_store
