// SPDX-License-Identifier: MIT
#include "data/checkins_dated_ahead.h"

#include "data/sql_row.h"
#include "utils/diagnostics/log.h"
#include "utils/text/time.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QSet>
#include <QStringList>

#include <exception>
#include <mutex>

namespace {

// Warns in the log about an owner's check-ins whose reported_at lies too far past the present,
// without changing any row. The bound comes from latestListedReportedAt, and the lookup reads the
// rows beyond it. A process-wide set, guarded by a mutex, remembers what was already named, so
// repeated calls do not log the same rows again.
constexpr int kNamedAtMost = 10;

std::mutex &namedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// "uuid@reported_at" of every check-in already named (a row moved to another date is new).
QSet<QString> &named()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace

QString latestListedReportedAt(const QDateTime &now)
{
    // Converted to UTC before formatting, because the result is compared as text with the stored
    // reported_at.
    return formatUtc(now.toUTC().addSecs(std::chrono::duration_cast<std::chrono::seconds>(kDatedAheadAllowance).count()));
}

void noteCheckInsDatedAhead(SQLite::Database &db, const QString &ownerId, const QDateTime &now)
{
    QStringList fresh;
    int more = 0;
    try {
        // The owner's index over reported_at: a range past the bound, empty in the usual case.
        SQLite::Statement query(db, "SELECT id, uuid, reported_at FROM health_observations "
                                    "WHERE owner_id = ? AND reported_at > ? ORDER BY reported_at ASC");
        bindText(query, 1, ownerId);
        bindText(query, 2, latestListedReportedAt(now));
        // Held across the whole loop, so two overlapping calls cannot both find a key missing and
        // name the same row twice.
        const std::lock_guard lock(namedMutex());
        while (query.executeStep()) {
            const QString id = QString::number(query.getColumn(0).getInt64());
            const QString uuid = QString::fromStdString(query.getColumn(1).getString());
            const QString at = QString::fromStdString(query.getColumn(2).getString());
            // A row without a uuid falls back to its id: row 7 gives "7@" and its date.
            const QString key = (uuid.isEmpty() ? id : uuid) + u'@' + at;
            if (named().contains(key)) continue;
            named().insert(key);
            // With 13 new rows, ten are listed, "and 3 more" follows and the message counts 13.
            // The three are remembered too, so a later call does not name them.
            if (fresh.size() < kNamedAtMost) fresh << QStringLiteral("%1 at %2").arg(id, at);
            else ++more;
        }
    } catch (const std::exception &e) {
        // A failed lookup costs only this warning; the caller goes on.
        logWarning("⚠️", "db", QStringLiteral("check-ins dated ahead could not be looked up: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (fresh.isEmpty()) return;
    QString list = fresh.join(QStringLiteral(", "));
    if (more > 0) list += QStringLiteral(" and %1 more").arg(more);
    logWarning("🕰️", "db",
            QStringLiteral("%1 check-in(s) dated more than a day after now (%2) are kept but left out of the archive, the counts "
                           "and the baselines until then: %3")
                .arg(fresh.size() + more)
                .arg(formatUtc(now))
                .arg(list));
}

void forgetCheckInsDatedAheadForTest()
{
    const std::lock_guard lock(namedMutex());
    named().clear();
}
