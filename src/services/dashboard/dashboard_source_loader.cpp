// SPDX-License-Identifier: MIT
#include "services/dashboard/dashboard_source_loader.h"

#include "services/dashboard/frame_markers_reader.h"

#include "data/app_database.h"
#include "data/checkins_dated_ahead.h"
#include "data/health_items_repository.h"
#include "data/sql_row.h"
#include "data/stored_frames.h"
#include "data/owner_profile_service.h"
#include "services/wellness/baselines/baseline_set.h"
#include "models/json_values.h"
#include "services/wellness/dimensions/dimension_scorers.h"
#include "utils/text/time.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {
using Window = DashboardSource::Window;

// None covers both a value that is not text and text that does not parse; the callers then leave
// the check-in out.
std::optional<QDateTime> localTimeOf(const Json &reportedAt)
{
    if (!reportedAt.is_string()) return std::nullopt;
    const auto parsed = parseUtc(QString::fromStdString(reportedAt.get<std::string>()));
    if (!parsed) return std::nullopt;
    return parsed->toLocalTime();
}

// A check-in dated after `now`, but within the day the reads allow (a clock a little fast),
// counts, but is not "the last one".
void count(DashboardSource &source, const QDateTime &at, const QDateTime &now)
{
    ++source.sessionCount;
    if (at <= now && (!source.lastAt || at > *source.lastAt)) source.lastAt = at;
}

Window windowAt(const QDateTime &at, const QString &day, std::int64_t id)
{
    Window w;
    w.reportedAt = at;
    w.reportedAtMs = at.toMSecsSinceEpoch();
    w.eventDate = day;
    w.hour = at.time().hour();
    w.observationId = id;
    return w;
}
} // namespace

// The zero padding matters beyond display: dayRows sorts these strings as text, and dayOrdinal
// reads the digits at fixed positions.
QString DashboardSourceLoader::_localDay(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<DashboardSource> DashboardSourceLoader::load() const
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    const QString owner = co_await OwnerProfileService().ensureOwnerId();
    // The clock is read once, after the awaits, so the cutoff, the upper bound of the query and
    // the choice of `lastAt` all refer to the same instant.
    const QDateTime now = Clock::now();
    const QString cutoff = formatUtc(now.toUTC().addSecs(-90LL * 24 * 3600));

    // The block below destroys the statement before the later co_await, so no open query is held
    // while the coroutine is suspended.
    std::vector<Json> rows;
    {
        noteCheckInsDatedAhead(*db, owner, now);
        SQLite::Statement query(*db, "SELECT id, reported_at, frames FROM health_observations "
                                     "WHERE owner_id = ? AND reported_at >= ? AND reported_at <= ? ORDER BY reported_at ASC");
        bindText(query, 1, owner);
        bindText(query, 2, cutoff);
        bindText(query, 3, latestListedReportedAt(now));
        rows = readRows(query);
    }

    DashboardSource source;
    // These pointers refer to elements of `rows`, which must not grow or be reordered until the
    // second pass is done.
    std::vector<const Json *> setAside;
    for (const Json &row : rows) {
        const auto at = localTimeOf(row.value("reported_at", Json()));
        if (!at) continue;
        const Json &frames = jsonField(row, "frames");
        const std::optional<std::string_view> framesText = storedFramesText(frames);
        if (!framesText) {
            // Only null or text without frames qualifies for scoring from features; a value of
            // another JSON type drops the check-in.
            if (frames.is_null() || frames.is_string()) setAside.push_back(&row);  // no frames
            continue;
        }
        const auto decoded = readFrameMarkers(*framesText);
        // Frames that cannot be decoded drop the check-in altogether, with no fallback to its
        // stored features.
        if (!decoded) continue;
        // The viewer's calendar day, as on every screen (not the stored event_date, the capture
        // zone's day, which can differ from it).
        const QString day = _localDay(*at);
        const Json &idValue = row.value("id", Json());
        const std::int64_t id = idValue.is_number_integer() ? idValue.get<std::int64_t>() : 0;
        // A check-in whose frames decode to an empty list adds no window, so it must not raise
        // `sessionCount` either.
        const bool gave = !decoded->empty();
        const Window base = windowAt(*at, day, id); // local-time fields once per check-in
        for (const FrameMarkers &frame : *decoded) {
            Window w = base;
            w.markers = frame.markers;
            w.tMs = frame.tMs;
            source.windows.push_back(std::move(w));
        }
        if (gave) count(source, *at, now);
    }

    if (!setAside.empty()) {
        const std::vector<FeatureSnapshot> snapshots = co_await HealthItemsRepository().fetchRecentFeatureSnapshots(
            SnapshotQuery{std::chrono::days(90), std::nullopt});
        if (!snapshots.empty()) {
            // The baseline draws on every fetched snapshot, including those of check-ins that
            // already gave frame windows, not just the ones scored here.
            const BaselineSet baseline = BaselineSet::fromSnapshots(snapshots);
            std::unordered_map<std::int64_t, const FeatureSnapshot *> byId;
            // emplace keeps the first snapshot when an observation id occurs twice. The map points
            // into `snapshots`, which has to outlive it unchanged.
            for (const FeatureSnapshot &s : snapshots) byId.emplace(s.observationId, &s);
            for (const Json *row : setAside) {
                const Json &idValue = row->value("id", Json());
                if (!idValue.is_number_integer()) continue;
                const auto found = byId.find(idValue.get<std::int64_t>());
                if (found == byId.end()) continue;
                const auto at = localTimeOf(row->value("reported_at", Json()));
                if (!at) continue;
                // `tMs` stays none for this window, which keeps it out of recoveryFor while it
                // still counts for days, hours and correlations.
                Window w = windowAt(*at, _localDay(*at), found->first);
                bool any = false;
                for (int i = 0; i < kDashboardMarkerCount; ++i) {
                    const auto scorer = findDimensionScorer(kDashboardMarkers[i]);
                    if (!scorer) continue;
                    if (const auto score = (*scorer)(*found->second, baseline).score) {
                        // Scales the score to the range the frame markers use, so 0.42 becomes 42
                        // and both kinds of window can be averaged together.
                        w.markers[i] = *score * 100.0;
                        any = true;
                    }
                }
                // A window without a single marker would raise the day and hour counts while
                // adding nothing to any mean.
                if (!any) continue;
                source.windows.push_back(std::move(w));
                count(source, *at, now);
            }
        }
    }

    // Feature windows were appended after all frame windows, so time order is broken here, and the
    // binary searches in DashboardSource need it. Stability keeps the frames of one check-in,
    // which share a time, in their decoded order.
    std::stable_sort(source.windows.begin(), source.windows.end(),
                     [](const Window &a, const Window &b) { return a.reportedAtMs < b.reportedAtMs; });
    co_return source;
}
