// SPDX-License-Identifier: MIT
// The archive page on seeded check-ins: the 90-day window, day headings and the empty state.
#include "devtools/checkin_seed.h"
#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "data/repository_test_support.h"
#include "support/page_harness.h"
#include "utils/text/time.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

// Loads the archive page on check-ins seeded into the harness's own folders and checks the text
// and rows it shows. The fixture fixes both now and the time zone, because the 90-day window, the
// day headings and the clock times all depend on them. Each test seeds first and loads the page
// afterwards, so the page finds the rows when it opens.
class AllRecordingsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Thursday 5 Mar 2026, 15:00 UTC.
        Clock::setNowForTest(QDateTime::fromString(QStringLiteral("2026-03-05T15:00:00Z"), Qt::ISODate));
    }
    ScopedTimeZone tz{"UTC"};
};

TEST_F(AllRecordingsPageTest, GroupsTheLast90DaysByDay)
{
    PageHarness h;
    // The second check-in was captured at 23:30 on 4 March by its own offset, so grouping by that
    // offset would put it under Yesterday. The last one is 95 days old and falls outside the
    // window.
    runTask(seedCheckIns(Json{{"checkins",
                               {{{"reported_at", "2026-03-05T09:05:00.000Z"}, {"utc_offset_minutes", 0}},
                                {{"reported_at", "2026-03-05T04:30:00.000Z"}, {"utc_offset_minutes", -300}},
                                {{"reported_at", "2026-03-02T08:00:00.000Z"}, {"utc_offset_minutes", 0}},
                                {{"reported_at", "2025-11-30T08:00:00.000Z"}, {"utc_offset_minutes", 0}}}}},
                         h.dirs().root()));
    ASSERT_TRUE(h.load(QStringLiteral("AllRecordingsPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("All recordings")));
    // 04:30 UTC is today here (UTC), whatever the offset it was captured at.
    for (const char *text : {"Today", "Mar 5", "4:30 AM", "Monday", "Mar 2"})
        EXPECT_TRUE(h.hasText(QString::fromLatin1(text))) << text;
    // Counts check-ins only, while the rows below also include the two headings.
    EXPECT_EQ(h.pageState()->property("count").toInt(), 3) << "older than 90 days is left out";
    // Each heading is followed by its day's cards, newest first.
    std::vector<std::string> rows;
    for (const QVariant &row : h.pageState()->property("rows").toList()) {
        const QVariantMap r = row.toMap();
        // A heading row carries its label directly; a check-in row keeps its time inside a nested
        // card map.
        rows.push_back((r.value("kind") == "header" ? r.value("label") : r.value("card").toMap().value("time")).toString().toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Today", "9:05 AM", "4:30 AM", "Monday", "8:00 AM"}));
    EXPECT_FALSE(h.hasText(QStringLiteral("Nov 30")));
    EXPECT_FALSE(h.hasText(QStringLiteral("Yesterday")));
}

TEST_F(AllRecordingsPageTest, NothingIn90Days_SaysSo)
{
    PageHarness h;
    // The one check-in is 124 days old, so the empty state must come from the window and not from
    // an empty database.
    runTask(seedCheckIns(Json{{"checkins", {{{"reported_at", "2025-11-01T08:00:00.000Z"}}}}}, h.dirs().root()));
    ASSERT_TRUE(h.load(QStringLiteral("AllRecordingsPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("No check-ins yet.")));
}
