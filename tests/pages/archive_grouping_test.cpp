// SPDX-License-Identifier: MIT
// The archive's day groups: by the viewer's calendar day (whatever capture offset a row stored),
// labelled against today.
#include "data/repository_test_support.h"
#include "data/health_items_repository.h"
#include "insights/dashboard/dashboard_page_state.h"
#include "pages/all_recordings_page_state.h"
#include "services/dashboard/dashboard_source_loader.h"
#include "widgets/home/log_card_content.h"

#include <gtest/gtest.h>

// Checks that a check-in's calendar day and clock time follow the viewer's time zone and not the
// offset stored with it. The first tests pass hand-made observations to the archive's grouping
// through this peer and compare the headings. The last one writes rows to the database and reads
// them back through the repository and the dashboard loader, so several screens are compared on
// the same data. The zone is set before any grouping or loading, since the results depend on it.
struct AllRecordingsPageStateTestPeer {
    static std::vector<DayGroup> groupByDay(const std::vector<HealthObservation> &o, const QDateTime &now)
    {
        return AllRecordingsPageState::_groupByDay(o, now);
    }
};

namespace {
// An empty offset stands for a row that stored none. The trailing Z in the text makes the parsed
// time UTC.
HealthObservation at(const char *utc, std::optional<int> offset)
{
    HealthObservation o;
    o.reportedAt = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate);
    o.utcOffsetMinutes = offset;
    return o;
}
// Keeps the order of the groups but drops their observations, so group sizes need a check of their
// own.
std::vector<std::pair<QString, QString>> headings(const std::vector<DayGroup> &groups)
{
    std::vector<std::pair<QString, QString>> out;
    for (const DayGroup &g : groups) out.emplace_back(g.label, g.date);
    return out;
}
using Headings = std::vector<std::pair<QString, QString>>;
} // namespace

TEST(ArchiveGrouping, DayIsTheViewersWhateverOffsetWasStored)
{
    // 04:30 UTC on Fri 6 Mar, captured at −300 (Thu 5 Mar 23:30 there).
    const struct {
        // 04:30 UTC is 13:30 on Friday in Tokyo, but 23:30 on Thursday in New York and 20:30 on
        // Thursday in Los Angeles.
        const char *zone;
        Headings headings;
    } cases[] = {
        {"UTC", {{"Friday", "Mar 6"}}},
        {"Asia/Tokyo", {{"Friday", "Mar 6"}}},
        {"America/New_York", {{"Thursday", "Mar 5"}}},
        {"America/Los_Angeles", {{"Thursday", "Mar 5"}}},
    };
    for (const auto &c : cases) {
        ScopedTimeZone tz(c.zone);
        // Two weeks after the check-in, so the label is a weekday and neither Today nor Yesterday.
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-20T12:00:00Z"), Qt::ISODate);
        const auto groups = AllRecordingsPageStateTestPeer::groupByDay({at("2026-03-06T04:30:00Z", -300)}, now);
        EXPECT_EQ(headings(groups), c.headings) << c.zone;
    }
}

TEST(ArchiveGrouping, CheckInsOfOneViewerDayFormOneGroupWhateverTheirOffsets)
{
    ScopedTimeZone tz("UTC");
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);
    // The stored offsets would sort these differently: 00:30 at −120 is 22:30 on Thursday, and
    // 23:40 at +180 is 02:40 on Friday. Only the viewer's zone gives two on each day.
    const auto groups = AllRecordingsPageStateTestPeer::groupByDay(
        {at("2026-03-06T01:00:00Z", 0), at("2026-03-06T00:30:00Z", -120), at("2026-03-05T23:50:00Z", std::nullopt),
         at("2026-03-05T23:40:00Z", 180)},
        now);
    EXPECT_EQ(headings(groups), (Headings{{"Friday", "Mar 6"}, {"Thursday", "Mar 5"}}));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].observations.size(), 2u);
}

TEST(ArchiveGrouping, LabelsTodayYesterdayAndWeekdaysAcrossADaylightSavingChange)
{
    ScopedTimeZone tz("Europe/Berlin");
    // Clocks go forward on Sun 29 Mar 2026; "now" is Mon 30 Mar 00:30 local (22:30 UTC on the 29th).
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-29T22:30:00Z"), Qt::ISODate);
    // 22:10 UTC is already 00:10 on Monday in Berlin, hence Today. Sunday had only 23 hours, so 24
    // hours before now is 23:30 on Saturday; Yesterday has to be found by calendar day and not by
    // subtracting hours.
    const auto groups = AllRecordingsPageStateTestPeer::groupByDay(
        {at("2026-03-29T22:10:00Z", std::nullopt), at("2026-03-29T08:00:00Z", std::nullopt),
         at("2026-03-23T09:00:00Z", 60), at("2026-03-16T09:00:00Z", 60)},
        now);
    // Both 23 and 16 March are Mondays, so the label alone does not identify a group; the date
    // tells them apart.
    EXPECT_EQ(headings(groups), (Headings{{"Today", "Mar 30"}, {"Yesterday", "Mar 29"}, {"Monday", "Mar 23"}, {"Monday", "Mar 16"}}));
}

// One calendar on every screen: the viewer's zone decides a check-in's day and clock time on the
// Today list (and its "today" ends at midnight), the delta card, the archive's headings, the
// dashboard's header and its hour of day, whatever offset the check-in was captured at.
class DaysAndZonesTest : public RepositoryTest
{
protected:
    struct Row {
        const char *utc;
        std::int64_t offsetMinutes;
    };
    struct Case {
        const char *name;
        const char *zone;
        const char *now;
        std::vector<Row> rows;  // oldest first
        QStringList todayTimes;  // the Today cards, newest first: "time · day"
        QString deltaTimes;      // "before → after", empty without two check-ins today
        Headings archive;
        QString header;
        std::vector<int> hours;  // the hour chart's hour of each check-in, oldest first
    };
};

TEST_F(DaysAndZonesTest, EveryScreenReadsTheViewersCalendar)
{
    // The Tokyo pair was captured at 23:30 and at 01:00 the next day, yet both fall on the morning
    // of 17 December in Los Angeles. The Kathmandu check-in is 23 h 15 min old and the New York
    // one 22 h 30 min, so an age under 24 hours must not be read as today. The row dated a year
    // ahead must be missing from the dashboard's count as well as from the lists.
    const Case cases[] = {
        {"made in Tokyo, seen from Los Angeles", "America/Los_Angeles", "2026-12-17T20:00:00.000Z",
         {{"2026-12-17T14:30:00.000Z", 540}, {"2026-12-17T16:00:00.000Z", 540}},
         {"8:00 AM · 17 Dec", "6:30 AM · 17 Dec"}, "6:30 AM → 8:00 AM", {{"Today", "Dec 17"}},
         "2 check-ins in the last 90 days. Last one today.", {6, 8}},
        {"Kathmandu at 09:00, the last one yesterday at 09:45", "Asia/Kathmandu", "2026-03-10T03:15:00.000Z",
         {{"2026-03-09T04:00:00.000Z", 345}}, {}, {}, {{"Yesterday", "Mar 9"}},
         "1 check-ins in the last 90 days. Last one yesterday.", {9}},
        {"New York across the spring clock change, under 24 hours apart", "America/New_York", "2026-03-08T12:30:00.000Z",
         {{"2026-03-07T14:00:00.000Z", -300}}, {}, {}, {{"Yesterday", "Mar 7"}},
         "1 check-ins in the last 90 days. Last one yesterday.", {9}},
        {"a check-in dated a year ahead (a wrong clock): on no screen", "UTC", "2026-12-17T08:00:00.000Z",
         {{"2026-12-17T07:00:00.000Z", 0}, {"2027-12-17T07:00:00.000Z", 0}}, {"7:00 AM · 17 Dec"}, {},
         {{"Today", "Dec 17"}}, "1 check-ins in the last 90 days. Last one today.", {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so rows of the case before would otherwise be counted in
        // this one.
        db().exec("DELETE FROM health_observations");
        ScopedTimeZone tz(c.zone);
        // The zone and the clock are both set before the rows are written and read, since what
        // counts as today depends on the two together.
        givenNow(c.now);
        for (const Row &row : c.rows)
            givenCheckIn({.reportedAt = row.utc, .frames = R"([{"t":0,"m":{"stress":40}}])", .utcOffsetMinutes = row.offsetMinutes});

        const std::vector<HealthObservation> today = runTask(HealthItemsRepository().fetchTodayObservations());
        QStringList times;
        for (const HealthObservation &o : today) {
            const QVariantMap card = LogCardContent::forCard(o, std::nullopt, std::nullopt);
            // Drops the three characters in front of the day, then joins time and day with a
            // separator of its own to match the expected text.
            times << card["time"].toString() + QStringLiteral(" · ") + card["dayAndDuration"].toString().trimmed().mid(3);
        }
        EXPECT_EQ(times, c.todayTimes) << "Today list";
        QString delta;
        // With fewer than two check-ins today there is nothing to compare and the text stays
        // empty, as the cases expect.
        if (today.size() >= 2) {
            // The list is newest first, so index 1 is the earlier check-in and goes in as
            // "before".
            const QVariantMap card = TodayDeltaCardContent::forDelta(LogDelta{today[1].id, today[1].reportedAt, today[0].id, today[0].reportedAt, {}, {}});
            delta = card["beforeAt"].toString() + QStringLiteral(" → ") + card["afterAt"].toString();
        }
        EXPECT_EQ(delta, c.deltaTimes) << "delta card";

        // Grouped against the same test clock that the repository and the dashboard are checked
        // with.
        const auto archive = AllRecordingsPageStateTestPeer::groupByDay(runTask(HealthItemsRepository().fetchObservationsSince()), Clock::now());
        EXPECT_EQ(headings(archive), c.archive) << "archive";

        const DashboardSource source = runTask(DashboardSourceLoader().load());
        EXPECT_EQ(DashboardPageState::headerLineFor(&source), c.header) << "dashboard header";
        std::vector<int> hours;
        // The windows come oldest first, the reverse of the Today list: 6 and then 8 for the Los
        // Angeles case.
        for (const auto &w : source.windows) hours.push_back(w.hour);
        EXPECT_EQ(hours, c.hours) << "hour chart";
    }
}
