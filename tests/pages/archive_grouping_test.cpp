// SPDX-License-Identifier: MIT
// The archive's day groups: by the wall clock of each capture, labelled against today.
#include "data/repository_test_support.h"
#include "pages/all_recordings_page_state.h"

#include <gtest/gtest.h>

struct AllRecordingsPageStateTestPeer {
    static std::vector<DayGroup> groupByDay(const std::vector<HealthObservation> &o, const QDateTime &now)
    {
        return AllRecordingsPageState::_groupByDay(o, now);
    }
};

namespace {
HealthObservation at(const char *utc, std::optional<int> offset)
{
    HealthObservation o;
    o.reportedAt = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate);
    o.utcOffsetMinutes = offset;
    return o;
}
std::vector<std::pair<QString, QString>> headings(const std::vector<DayGroup> &groups)
{
    std::vector<std::pair<QString, QString>> out;
    for (const DayGroup &g : groups) out.emplace_back(g.label, g.date);
    return out;
}
using Headings = std::vector<std::pair<QString, QString>>;
} // namespace

TEST(ArchiveGrouping, CaptureDayComesFromTheStoredOffsetInAnyZone)
{
    // Thu 5 Mar 23:30 at −300 is 04:30 UTC on Fri 6 Mar.
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo"}) {
        ScopedTimeZone tz(zone);
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-20T12:00:00Z"), Qt::ISODate);
        const auto groups = AllRecordingsPageStateTestPeer::groupByDay({at("2026-03-06T04:30:00Z", -300)}, now);
        EXPECT_EQ(headings(groups), (Headings{{"Thursday", "Mar 5"}})) << zone;
    }
}

TEST(ArchiveGrouping, InterleavedCaptureDaysFormSeparateConsecutiveGroups)
{
    ScopedTimeZone tz("UTC");
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);
    // Newest first: 6 Mar 01:00 at +0, 6 Mar 00:30 UTC at −120 (5 Mar 22:30), 5 Mar 23:50 at +0.
    const auto groups = AllRecordingsPageStateTestPeer::groupByDay(
        {at("2026-03-06T01:00:00Z", 0), at("2026-03-06T00:30:00Z", -120), at("2026-03-05T23:50:00Z", std::nullopt),
         at("2026-03-05T23:40:00Z", 180)},
        now);
    EXPECT_EQ(headings(groups), (Headings{{"Friday", "Mar 6"}, {"Thursday", "Mar 5"}, {"Friday", "Mar 6"}}));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].observations.size(), 2u);
}

TEST(ArchiveGrouping, LabelsTodayYesterdayAndWeekdaysAcrossADaylightSavingChange)
{
    ScopedTimeZone tz("Europe/Berlin");
    // Clocks go forward on Sun 29 Mar 2026; "now" is Mon 30 Mar 00:30 local (22:30 UTC on the 29th).
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-29T22:30:00Z"), Qt::ISODate);
    const auto groups = AllRecordingsPageStateTestPeer::groupByDay(
        {at("2026-03-29T22:10:00Z", std::nullopt), at("2026-03-29T08:00:00Z", std::nullopt),
         at("2026-03-23T09:00:00Z", 60), at("2026-03-16T09:00:00Z", 60)},
        now);
    EXPECT_EQ(headings(groups), (Headings{{"Today", "Mar 30"}, {"Yesterday", "Mar 29"}, {"Monday", "Mar 23"}, {"Monday", "Mar 16"}}));
}
