// SPDX-License-Identifier: MIT
#include "pages/all_recordings_page_state.h"

#include "utils/text/time.h"

namespace {
constexpr const char *kMonths[] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char *kWeekdays[] = {"", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
} // namespace

QString AllRecordingsPageState::_labelFor(const QDate &day, const QDate &today)
{
    if (day == today) return QStringLiteral("Today");
    if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
    return QString::fromLatin1(kWeekdays[day.dayOfWeek()]);
}

QString AllRecordingsPageState::_dateString(const QDate &day)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kMonths[day.month()])).arg(day.day());
}

std::vector<DayGroup> AllRecordingsPageState::_groupByDay(const std::vector<HealthObservation> &observations,
                                                          const QDateTime &now)
{
    const QDate today = localDate(now);
    std::vector<DayGroup> groups;
    QDate previous;
    for (const HealthObservation &o : observations) {
        // The viewer's calendar, as on Today and the dashboard: a check-in made in another zone
        // is filed under the day it was here, not a day still ahead (or behind) of this one.
        const QDate day = localDate(o.reportedAt);
        if (groups.empty() || day != previous) {
            groups.push_back(DayGroup{_labelFor(day, today), _dateString(day), {}});
            previous = day;
        }
        groups.back().observations.push_back(o);
    }
    return groups;
}

QCoro::Task<std::vector<HealthObservation>> AllRecordingsPageState::_fetch()
{
    return _repository.fetchObservationsSince();
}

void AllRecordingsPageState::_applyExtra(const QVariant &)
{
    // The groups keep the check-ins' order, so the cards already built follow them one by one.
    const QVariantList built = cards();
    qsizetype next = 0;
    QVariantList rows;
    for (const DayGroup &group : _groupByDay(observations(), Clock::now())) {
        rows.append(QVariantMap{{"kind", "header"}, {"label", group.label}, {"date", group.date}});
        for (std::size_t i = 0; i < group.observations.size(); ++i) rows.append(QVariantMap{{"kind", "card"}, {"card", built.at(next++)}});
    }
    _rows = std::move(rows);
}
