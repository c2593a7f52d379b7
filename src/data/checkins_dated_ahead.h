// SPDX-License-Identifier: MIT
// Check-ins dated more than a day after now (saved under a wrong clock, a year ahead say) stay in
// the store, but the archive, the counts and the baselines leave them out until now comes within
// a day of them; the Today list already ends at the next local midnight. Each such check-in is
// named in the log once per process, however many reads meet it.
#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

namespace SQLite {
class Database;
}

inline constexpr std::chrono::hours kDatedAheadAllowance{24};

// The latest reported_at a list, count or baseline takes at `now`, as stored UTC text (compared
// with "reported_at <= ?").
QString latestListedReportedAt(const QDateTime &now);

// Logs, in one line, the owner's check-ins dated after that bound that no earlier call named.
// Never throws: a failing look-up is logged instead.
void noteCheckInsDatedAhead(SQLite::Database &db, const QString &ownerId, const QDateTime &now);

// Tests: forget which check-ins were named.
void forgetCheckInsDatedAheadForTest();
