// SPDX-License-Identifier: MIT
// Loading the dashboard's windows from stored check-ins: which rows and frames count (none dated
// more than a day ahead), the feature fallback, local days and hours.
#include "data/repository_test_support.h"
#include "services/dashboard/dashboard_source_loader.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace {
// Stores check-ins through the repository fixture, fixes the current time and compares the loaded
// DashboardSource with them. A check-in's frames become windows, one per usable frame; a row
// without frames can get a single window from its stored voice features. The tests then look at
// windows per check-in, the session count, the time of the last check-in and the local day and
// hour. Set the time before loading, as the age limits are measured from it.
class DashboardLoadTest : public RepositoryTest
{
protected:
    // A new loader each time, so a result reflects what is stored at the moment of the call.
    DashboardSource load() { return runTask(DashboardSourceLoader().load()); }

    // Writes straight to the table, so text that is no date at all can be stored.
    void setEventDate(std::int64_t id, const char *text)
    {
        SQLite::Statement update(db(), "UPDATE health_observations SET event_date = ? WHERE id = ?");
        update.bind(1, text);
        update.bind(2, id);
        update.exec();
    }
    // Stores one full set of features; tests vary just whether the row exists. The numbers agree
    // with each other: 60 words in 25000 ms of speech are 2.4 per second.
    void givenFeatures(std::int64_t id)
    {
        SQLite::Statement insert(db(), "INSERT INTO voice_signals (observation_id, duration_ms, word_count, speech_ms, extracted_at, rms_mean, rms_variability, "
                                       "voiced_ratio, words_per_sec, pause_ratio, f0_mean_hz, f0_var_prosodic, hnr, cpp, "
                                       "spectral_tilt, breath_rate_per_min) VALUES (?, 30000, 60, 25000, '2026-03-01T00:00:00.000Z', 0.05, 0.4, 0.6, 2.4, 0.2, 180, "
                                       "20, 12, 9, -8, 14)");
        insert.bind(1, id);
        insert.exec();
    }
};

// Adds the comparison as 0 or 1. A check-in that was dropped gives 0.
int windowsOf(const DashboardSource &s, std::int64_t id)
{
    int n = 0;
    for (const auto &w : s.windows) n += w.observationId == id;
    return n;
}

TEST_F(DashboardLoadTest, FrameRows_EachRuleKeepsOrDropsAsStored)
{
    // Fixes both limits. 2025-12-01 lies 99 days back, past the 90 allowed; 2026-03-11 11:59 is
    // one minute short of a day ahead and still counts.
    givenNow("2026-03-10T12:00:00.000Z");
    struct Case {
        const char *name;
        const char *reportedAt;
        std::optional<std::string> frames;
        // Windows expected from this row. 0 also means that the check-in doesn't count as a
        // session.
        int windows;
    };
    // A frame needs a map m with a number under a known key: "40" as text and true don't count.
    // One bad frame doesn't drop the row: where the first frame has stress and the second just
    // mood, one window remains. Checks below use positions 7 and 8, so add new rows at the end.
    const Case cases[] = {
        {"two frames", "2026-03-09T08:00:00.000Z", R"([{"t":0,"m":{"stress":40}},{"t":10000,"m":{"energy":55}}])", 2},
        {"bad reported_at", "yesterday", R"([{"t":0,"m":{"stress":40}}])", 0},
        {"six-digit fraction", "2026-03-09T09:00:00.123456Z", R"([{"t":0,"m":{"stress":40}}])", 1},
        {"empty list", "2026-03-09T10:00:00.000Z", "[]", 0},
        {"not JSON", "2026-03-09T10:10:00.000Z", "[{", 0},
        {"not a list", "2026-03-09T10:20:00.000Z", R"({"t":0,"m":{"stress":40}})", 0},
        {"elements without a map m", "2026-03-09T10:30:00.000Z", R"([3,{"t":0},{"m":[1]},{"m":{"stress":"40"}},{"m":{"stress":true}}])", 0},
        {"keys that are not dimensions", "2026-03-09T10:40:00.000Z", R"([{"t":0,"m":{"stress":61,"mood":9}},{"m":{"mood":3}}])", 1},
        {"non-numeric t", "2026-03-09T10:50:00.000Z", R"([{"t":"soon","m":{"stress":50.5}}])", 1},
        {"older than 90 days", "2025-12-01T10:00:00.000Z", R"([{"t":0,"m":{"stress":40}}])", 0},
        {"dated within the day after now (counted, not the last)", "2026-03-11T11:59:00.000Z", R"([{"t":0,"m":{"stress":40}}])", 1},
        {"dated more than a day after now (a wrong clock)", "2027-03-10T12:00:00.000Z", R"([{"t":0,"m":{"stress":40}}])", 0},
    };
    std::vector<std::int64_t> ids;
    // Ids are kept in the order of the table, so ids[i] belongs to cases[i].
    for (const Case &c : cases) ids.push_back(givenCheckIn({.reportedAt = c.reportedAt, .frames = c.frames}));

    const DashboardSource source = load();
    int expectedSessions = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(windowsOf(source, ids[i]), cases[i].windows) << cases[i].name;
        // Counts check-ins, not windows: the two-frame row adds one session. This table gives 5
        // sessions from 6 windows.
        expectedSessions += cases[i].windows > 0;
    }
    EXPECT_EQ(source.sessionCount, expectedSessions);

    for (const auto &w : source.windows) {
        // Row 7, with the unknown key: stress fills the first marker, and mood must not land in
        // any of the others.
        if (w.observationId == ids[7]) {
            EXPECT_EQ(w.markers[0], 61.0);
            for (int k = 1; k < kDashboardMarkerCount; ++k) EXPECT_FALSE(w.markers[k]);
            EXPECT_EQ(w.tMs, 0.0);
        }
        if (w.observationId == ids[8]) {
            // Row 8: a t that isn't a number leaves the time offset empty but keeps the frame, and
            // the value keeps its fraction.
            EXPECT_FALSE(w.tMs);
            EXPECT_EQ(w.markers[0], 50.5);
        }
    }
    ASSERT_TRUE(source.lastAt);
    // The newest counted row is dated 11 March, but that is after the current time, so the last
    // check-in is the one of 9 March, 10:50.
    EXPECT_EQ(*source.lastAt, QDateTime::fromString(QStringLiteral("2026-03-09T10:50:00Z"), Qt::ISODate));
    // Equal times are allowed, because frames of one check-in share its reported time.
    for (size_t k = 1; k < source.windows.size(); ++k)
        EXPECT_LE(source.windows[k - 1].reportedAtMs, source.windows[k].reportedAtMs);
}

TEST_F(DashboardLoadTest, FramelessRows_ScoredFromFeaturesOnlyWithSnapshotAndScore)
{
    givenNow("2026-03-10T12:00:00.000Z");
    // An empty string, not NULL: it too counts as having no frames, so the features are used.
    const auto scored = givenCheckIn({.reportedAt = "2026-03-09T20:00:00.000Z", .frames = std::string()});
    givenFeatures(scored);
    const auto noFeatures = givenCheckIn({.reportedAt = "2026-03-09T07:00:00.000Z"}); // frames NULL, no feature row
    const auto framed = givenCheckIn({.reportedAt = "2026-03-09T21:00:00.000Z", .frames = R"([{"t":0,"m":{"stress":40}}])"});
    const auto emptyList = givenCheckIn({.reportedAt = "2026-03-09T22:00:00.000Z", .frames = "[]"});
    givenFeatures(emptyList); // "[]" is not a fallback row even with features

    const DashboardSource source = load();
    EXPECT_EQ(windowsOf(source, scored), 1);
    EXPECT_EQ(windowsOf(source, noFeatures), 0);
    EXPECT_EQ(windowsOf(source, framed), 1);
    EXPECT_EQ(windowsOf(source, emptyList), 0);
    // The scored row and the framed one; the other two give no window and so no session.
    EXPECT_EQ(source.sessionCount, 2);
    // The fallback window sorts before the later frame window although it was added after it.
    ASSERT_EQ(source.windows.size(), 2u);
    EXPECT_EQ(source.windows[0].observationId, scored);
    // A window made from features describes the whole check-in and has no offset in it.
    EXPECT_FALSE(source.windows[0].tMs);
    int present = 0;
    for (const auto &v : source.windows[0].markers)
        if (v) {
            ++present;
            EXPECT_GE(*v, 0.0);
            EXPECT_LE(*v, 100.0);
        }
    // Single markers may be missing, but a window without any would carry no score.
    EXPECT_GT(present, 0);
    EXPECT_EQ(*source.lastAt, QDateTime::fromString(QStringLiteral("2026-03-09T21:00:00Z"), Qt::ISODate));
}

TEST_F(DashboardLoadTest, LastAt_CountsFallbackCheckInsLaterThanFramedOnes)
{
    givenNow("2026-03-10T12:00:00.000Z");
    givenCheckIn({.reportedAt = "2026-03-09T08:00:00.000Z", .frames = R"([{"t":0,"m":{"stress":40}}])"});
    // Has no frames and is the newer of the two, three hours before the current time. If just
    // framed rows set the last time, the result would be the day before.
    const auto late = givenCheckIn({.reportedAt = "2026-03-10T09:00:00.000Z"});
    givenFeatures(late);
    const DashboardSource source = load();
    ASSERT_TRUE(source.lastAt);
    EXPECT_EQ(*source.lastAt, QDateTime::fromString(QStringLiteral("2026-03-10T09:00:00Z"), Qt::ISODate));
}

// Days and hours are the viewer's, whatever event_date the row stored (the capture zone's day,
// or any text from a restore): the same calendar as the Today list and the archive.
TEST_F(DashboardLoadTest, DayAndHour_LocalAcrossDaylightSavingChange_NeverTheStoredEventDate)
{
    // Has to stay in scope through load(), which works out the local day and hour.
    ScopedTimeZone berlin("Europe/Berlin");
    givenNow("2026-04-01T12:00:00.000Z");
    const char *oneFrame = R"([{"t":0,"m":{"stress":40}}])";
    // Clocks went forward at 01:00 UTC on 2026-03-29: 00:30Z is 01:30 CET, 01:30Z is 03:30 CEST.
    const auto before = givenCheckIn({.reportedAt = "2026-03-29T00:30:00.000Z", .frames = oneFrame});
    const auto after = givenCheckIn({.reportedAt = "2026-03-29T01:30:00.000Z", .frames = oneFrame});
    const auto lateUtc = givenCheckIn({.reportedAt = "2026-03-28T23:30:00.000Z", .frames = oneFrame}); // 00:30 local next day
    const auto stored = givenCheckIn({.reportedAt = "2026-03-30T10:00:00.000Z", .frames = oneFrame});
    // Three kinds of stored text follow: a real but different day, an impossible date and a word.
    // None may reach the result.
    setEventDate(stored, "2026-03-27");
    const auto junk = givenCheckIn({.reportedAt = "2026-03-30T11:00:00.000Z", .frames = oneFrame});
    setEventDate(junk, "2026-13-45");
    const auto words = givenCheckIn({.reportedAt = "2026-03-30T12:00:00.000Z", .frames = oneFrame});
    setEventDate(words, "Monday");

    std::map<std::int64_t, std::pair<QString, int>> got;
    // Each check-in has one frame, so no entry overwrites another. The loop runs over a member of
    // the temporary, which keeps the whole result alive until it ends.
    for (const auto &w : load().windows) got[w.observationId] = {w.eventDate, w.hour};
    // 00:30 UTC plus one hour is hour 1; after the change, 01:30 UTC plus two hours is hour 3.
    EXPECT_EQ(got[before], std::pair(QStringLiteral("2026-03-29"), 1));
    EXPECT_EQ(got[after], std::pair(QStringLiteral("2026-03-29"), 3));
    EXPECT_EQ(got[lateUtc], std::pair(QStringLiteral("2026-03-29"), 0));
    EXPECT_EQ(got[stored].first, QStringLiteral("2026-03-30"));
    EXPECT_EQ(got[junk].first, QStringLiteral("2026-03-30"));
    EXPECT_EQ(got[words].first, QStringLiteral("2026-03-30"));
}

TEST(DashboardLocalDay, PadsYearMonthAndDay)
{
    // A year below 1000 shows the padding to four digits; month and day are padded to two.
    const QDateTime t(QDate(987, 3, 4), QTime(5, 0));
    EXPECT_EQ(DashboardSourceLoader::_localDay(t), QStringLiteral("0987-03-04"));
}

TEST_F(DashboardLoadTest, FailedDatabaseOpen_FailsTheLoad)
{
    // A directory where the database file should be makes the open fail.
    QDir().mkpath(dirs.appSupport() + QStringLiteral("/quorvane_poc.db"));
    // The error must reach the caller: an empty result would look like a user without check-ins.
    EXPECT_ANY_THROW(load());
}
} // namespace
