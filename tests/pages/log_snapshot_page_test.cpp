// SPDX-License-Identifier: MIT
// The check-in snapshot page on seeded check-ins: title, notices, gauges, self-report and the
// recommendation card; and the frame series it builds.
#include "devtools/checkin_seed.h"
#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "data/repository_test_support.h"
#include "pages/log_snapshot_page_state.h"
#include "platform/audio/audio_player_fake.h"
#include "services/clips/clip_test_support.h"
#include "services/clips/voice_clip_playback_controller.h"
#include "support/page_harness.h"
#include "utils/text/time.h"
#include "utils/async/timer_source.h"
#include "widgets/clip_playback.h"
#include "support/json_printer.h"

#include <QFile>
#include <QQuickItem>
#include <QAccessible>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LogSnapshotFrameSeries, CoverageTimesAndSkips)
{
    const Json frames = Json::parse(R"([
        {"t": 0, "m": {"stress": 40}},
        {"t": 10000, "m": {"stress": 80, "energy": "high"}},
        {"t": 60000, "m": {"stress": 50, "energy": 130}},
        {"t": 65000, "m": "broken"},
        {"t": 70000, "cov": 1.7, "m": {"stress": -10}},
        {"t": 80000, "cov": -0.2, "m": {"stress": 20}},
        {"m": {"stress": 30}}
    ])");
    const FrameSeries series = frameSeriesFrom(frames.get<std::vector<Json>>());
    // Each segment is value, coverage, start in ms. Values are divided by 100 and clamped to 0..1,
    // so 40 gives 0.4 and -10 gives 0.0. Without "cov", coverage is 10 000 divided by the time
    // since the previous frame: the step from 10 000 to 60 000 gives 10 000 / 50 000 = 0.2. A
    // given "cov" is used instead and clamped, so 1.7 becomes 1.0 and -0.2 becomes 0.0.
    const std::vector<TrendSegment> stress{
        {0.4, 1.0, 0}, {0.8, 1.0, 10000}, {0.5, 0.2, 60000}, {0.0, 1.0, 70000},  // 10 s after 60 000: the broken frame did not move the previous time
        {0.2, 0.0, 80000},
        {0.3, 1.0, 0},      // no "t": at 0 ms, dt clamped to 1
    };
    EXPECT_EQ(series.at("stress"), stress);
    // The frame at 10 000 loses only its "high"; its stress value is kept. Coverage belongs to the
    // frame and not to the marker: energy has no earlier number, yet it gets the same 0.2 as
    // stress at 60 000. The value 130 is clamped to 1.0.
    EXPECT_EQ(series.at("energy"), (std::vector<TrendSegment>{{1.0, 0.2, 60000}})) << "non-numbers skipped, values clamped";

    // A first frame is measured from 0 ms, so 5000 gives 10 000 / 5000 = 2, which is cut to 1.0.
    const FrameSeries first = frameSeriesFrom(Json::parse(R"([{"t": 5000, "m": {"x": 50}}])").get<std::vector<Json>>());
    EXPECT_EQ(first.at("x").front().coverage, 1.0) << "10 000 / 5000 clamped";
}

TEST(LogSnapshotTexts, EyebrowByStatus)
{
    EXPECT_EQ(recommendationEyebrow(std::nullopt), "A moment before what’s next");
    EXPECT_EQ(recommendationEyebrow(QStringLiteral("completed")), "Reset completed");
    EXPECT_EQ(recommendationEyebrow(QStringLiteral("dismissed")), "Saved for later");
    // An unknown status reads the same as no status, so a new status value does not leave the line
    // empty.
    EXPECT_EQ(recommendationEyebrow(QStringLiteral("other")), "A moment before what’s next");
}

namespace {

class LogSnapshotPageTest : public ::testing::Test
{
protected:
    // The raw pointer is taken before the fake moves into the controller, so a test can still
    // steer the player and read what it played. The controller is then installed as the one the
    // page's clips use.
    LogSnapshotPageTest()
    {
        auto fake = std::make_unique<FakeAudioPlayer>();
        player = fake.get();
        controller = std::make_unique<VoiceClipPlaybackController>(std::move(fake));
        setClipPlaybackForTest(controller.get());
        // downloadOne hands out a reference to a replaceable function. The current one is kept
        // here because a test may put in a lambda that refers to its own locals.
        savedDownload = LogSnapshotPageState::downloadOne();
    }
    ~LogSnapshotPageTest() override
    {
        // Put back before the next test, since the function is shared by the whole process. The
        // controller override is cleared for the same reason, while the controller still exists.
        LogSnapshotPageState::downloadOne() = savedDownload;
        setClipPlaybackForTest(nullptr);
    }

    // One check-in from a seed row; a "clip" names a 3-s WAV written beside the seed.
    std::int64_t seed(PageHarness &h, Json row)
    {
        // The WAV is written on each call, whether or not the row names it, so a row can ask for
        // it with just "clip.wav" relative to this folder.
        const QString base = h.dirs().root() + QStringLiteral("/seed");
        clip_test::givenWavClip(base + QStringLiteral("/clip.wav"), 3000);
        // Only a missing time is filled in, so a test can set its own. The default is 13:20 UTC on
        // 1 March 2026.
        if (!row.contains("reported_at")) row["reported_at"] = "2026-03-01T13:20:00.000Z";
        // The row is wrapped as a seed with a single check-in, which is why the first returned id
        // is the one wanted.
        return runTask(seedCheckIns(Json{{"checkins", Json::array({row})}}, base)).front();
    }

    // Stress peaks at 90 on the second of four frames, while energy stays between 45 and 55; the
    // gauge texts in the tests depend on that difference. Frames 10 s apart get full coverage, and
    // the last one sets the 30 s session length.
    static Json frames()
    {
        return Json::parse(R"([{"t": 0, "m": {"stress": 50, "energy": 50}},
                               {"t": 10000, "m": {"stress": 90, "energy": 45}},
                               {"t": 20000, "m": {"stress": 60, "energy": 55}},
                               {"t": 30000, "m": {"stress": 55, "energy": 50}}])");
    }

    // The page's column lays out over the next frames: clicks wait until the top page's blocks
    // follow one another without overlapping.
    static QQuickItem *namedIn(QQuickItem *item, const QString &name)
    {
        // Depth-first search through the visual children, the item itself included; the first
        // match wins, and null means that nothing below has the name.
        if (item->objectName() == name) return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = namedIn(child, name)) return found;
        return nullptr;
    }
    static bool laidOut(PageHarness &h)
    {
        return PageHarness::pumpUntil([&] {
            QQuickItem *page = h.page();
            if (!page) return false;
            // Starting below zero lets a first block at y 0 pass, and it also makes the final
            // check fail while none of the blocks is shown yet.
            double bottom = -1;
            // The names are in the order the blocks stand on the page from top to bottom; the
            // comparison with the previous bottom relies on it.
            for (const char *name : {"clipRow", "selfReport", "recommendationCard", "markers"}) {
                QQuickItem *block = namedIn(page, QLatin1String(name));
                // A check-in need not show each of these blocks, so a missing or hidden one is
                // skipped and does not hold up the wait.
                if (!block || !block->isVisible()) continue;
                const double top = block->mapToScene(QPointF(0, 0)).y();
                // A block that starts above the end of the one before means the column is still
                // moving. With a bottom of 150, a next block at 120 fails this round and the pump
                // tries again. A height of 0 means it has not been sized yet.
                if (top < bottom || block->height() <= 0) return false;
                bottom = top + block->height();
            }
            return bottom > 0;
        });
    }

    // Valid only as long as the controller lives.
    FakeAudioPlayer *player = nullptr;  // owned by the controller
    std::unique_ptr<VoiceClipPlaybackController> controller;
    LogSnapshotPageState::DownloadOne savedDownload;
    HealthItemsRepository repository;
};

} // namespace

TEST_F(LogSnapshotPageTest, Title_InTheViewersZone_RecommendationAtCaptureHour)
{
    struct Case {
        const char *tz, *title;
    };
    // 13:20 UTC, captured at +120 (15:20 there).
    for (const Case c : {Case{"America/Los_Angeles", "1 Mar · 5:20 AM"}, Case{"Asia/Tokyo", "1 Mar · 10:20 PM"}}) {
        // In winter Los Angeles is 8 hours behind UTC and Tokyo 9 ahead, so 13:20 becomes 5:20 AM
        // and 10:20 PM on the same date. The Los Angeles case tells the two hours apart: the
        // viewer's hour is 5, and only the capture hour, 13:20 plus 120 minutes, lies after 14:00.
        ScopedTimeZone zone(c.tz);
        Clock::setNowForTest(QDateTime::fromString(QStringLiteral("2026-03-02T10:00:00Z"), Qt::ISODate));
        {
            // The harness lives in its own block so that the page is gone before the store below
            // is closed and deleted.
            PageHarness h;
            // Fatigue with breathing suggests NSDR from 14:00 on, by the hour where it was spoken.
            const auto id = seed(h, {{"utc_offset_minutes", 120},
                                     {"qualification", {{"qualified_markers", {"fatigue", "breathing"}}}}});
            ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(id)}}));
            EXPECT_TRUE(h.hasText(QString::fromUtf8(c.title))) << c.tz << ": " << h.visibleTexts().join(" | ").toStdString();
            EXPECT_TRUE(h.hasText("Try NSDR rest")) << c.tz;
            EXPECT_TRUE(h.hasText("Start nsdr rest")) << c.tz;
        }
        runTask(AppDatabase::instance().closeAndDelete()); // fresh store for the next zone
        // The service is reset together with the store, so the second zone does not start with a
        // profile held from the first.
        OwnerProfileService::resetForTest();
    }
}

TEST_F(LogSnapshotPageTest, MissingCheckIn_LogNotFoundUnderCheckIn)
{
    PageHarness h;
    // A check-in exists, so the missing text comes from the id 999 and not from an empty store.
    seed(h, Json::object());
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", 999}}));
    EXPECT_TRUE(h.hasText("Log not found."));
    EXPECT_TRUE(h.hasText("Check-in"));
    EXPECT_FALSE(h.hasText("Does this match how you felt?"));
}

TEST_F(LogSnapshotPageTest, AudioRow_NoClip_UnavailableClip_Player)
{
    PageHarness h;
    const auto none = seed(h, Json::object());
    const auto gone = seed(h, {{"clip", "clip.wav"}});
    const auto here = seed(h, {{"clip", "clip.wav"}, {"frames", frames()}});
    // The file the row points to is removed while the row keeps its path. The page has to tell
    // this apart from a row that never had a clip, hence the two different texts.
    const auto stored = runTask(repository.fetchObservationById(gone))->voiceClipPath;
    ASSERT_TRUE(stored && QFile::remove(*stored));

    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(none)}}));
    EXPECT_TRUE(h.hasText("No audio for this check-in."));
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(gone)}}));
    EXPECT_TRUE(h.hasText("Audio unavailable for this check-in."));
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(here)}}));
    ASSERT_TRUE(h.waitForText("0:00"));
    // Before the first press the length is unknown and shown as a dash; it is filled in from the
    // 3000 ms clip once that is loaded.
    EXPECT_TRUE(h.hasText("—"));
    EXPECT_FALSE(h.hasText("No audio for this check-in."));
    ASSERT_TRUE(laidOut(h));
    ASSERT_TRUE(h.click("playerButton"));
    ASSERT_TRUE(h.waitForText("0:03")) << "the length once the clip is loaded";
    // The gauges must refer to the same stored clip as the player.
    EXPECT_EQ(h.pageState()->property("gaugeClipPath").toString(), *runTask(repository.fetchObservationById(here))->voiceClipPath);
}

TEST_F(LogSnapshotPageTest, AudioRow_NoSoundDevice_SaysTheClipCannotBePlayed)
{
    // The device is missing from the start, but the page still shows the normal player; the notice
    // comes only with the press.
    player->setHasOutputDevice(false);
    PageHarness h;
    const auto id = seed(h, {{"clip", "clip.wav"}});
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(id)}}));
    ASSERT_TRUE(h.waitForText("0:00"));
    ASSERT_TRUE(laidOut(h));
    ASSERT_TRUE(h.click("playerButton"));
    ASSERT_TRUE(h.waitForText(kClipNoSoundDeviceText));
    EXPECT_FALSE(h.hasText("0:00")) << "the notice stands in place of the time labels";
    EXPECT_TRUE(player->playedPaths().isEmpty());
    // The reason is also checked as the button's accessible name, so a screen reader user learns
    // why nothing plays.
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(h.find("playerButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), kClipNoSoundDeviceText);

    player->setHasOutputDevice(true);  // a sound device came back: the next press plays
    ASSERT_TRUE(h.click("playerButton"));
    ASSERT_TRUE(h.waitForText("0:03"));
    EXPECT_FALSE(h.hasText(kClipNoSoundDeviceText));
}

TEST_F(LogSnapshotPageTest, OffloadedClip_FetchingThenPlayer)
{
    // Time moves only through advance, so the download below stays suspended in its sleep and the
    // fetching text can be checked without a race.
    ManualTimerSource timers;
    TimerSource::setCurrentForTest(&timers);
    PageHarness h;
    const auto id = seed(h, Json::object());
    // The row has no local clip but is marked as uploaded, and that combination makes the page ask
    // for a download.
    runTask(repository.markVoiceClipUploaded(id, 1234));
    const QString downloaded = clip_test::givenWavClip(h.dirs().documents() + QStringLiteral("/recordings/dl.wav"), 2000);
    int calls = 0;
    LogSnapshotPageState::downloadOne() = [&](std::int64_t observationId) -> QCoro::Task<bool> {
        ++calls;
        co_await TimerSource::current().sleep(1ms);
        // The path is stored before true is returned, so the row already names the file when the
        // page learns of the success.
        co_await HealthItemsRepository{}.markVoiceClipDownloaded(observationId, downloaded);
        co_return true;
    };
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(id)}}));
    EXPECT_TRUE(h.hasText("Fetching audio…"));
    timers.advance(1ms);
    ASSERT_TRUE(h.waitForText("0:00"));
    EXPECT_FALSE(h.hasText("Fetching audio…"));
    // One load asks for one download, even though the row changes while the page is open.
    EXPECT_EQ(calls, 1);

    // A failed download leaves the offloaded row without audio.
    const auto other = seed(h, Json::object());
    runTask(repository.markVoiceClipUploaded(other, 1234));
    LogSnapshotPageState::downloadOne() = [](std::int64_t) -> QCoro::Task<bool> { co_return false; };
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(other)}}));
    ASSERT_TRUE(h.waitForText("No audio for this check-in."));
    // The timer source is a local of this test, so the global pointer to it is cleared at the end.
    TimerSource::setCurrentForTest(nullptr);
}

TEST_F(LogSnapshotPageTest, Gauges_FromFrames_WithReadLinesAndAxis)
{
    PageHarness h(420, 1400);
    const auto id = seed(h, {{"frames", frames()}});
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(id)}}));
    EXPECT_TRUE(h.hasText("How you sounded"));
    EXPECT_TRUE(h.hasText("Your voice only — gaps mean others were talking."));
    EXPECT_TRUE(h.hasText("Stress"));
    EXPECT_TRUE(h.hasText("Higher = more pressure"));
    // Stress runs 50, 90, 60, 55, so the peak lies at 10 s of 30 s, which the text calls partway
    // through.
    EXPECT_TRUE(h.hasText("Steady for most of the session, with your stress highest partway through."));
    EXPECT_TRUE(h.hasText("Right in your usual range the whole time.")) << "energy stays in band";
    for (const char *tick : {"0s", "10s", "20s", "30s"}) EXPECT_TRUE(h.hasText(tick)) << tick;
    EXPECT_EQ(h.pageState()->property("sessionLengthMs").toLongLong(), 30000);
    EXPECT_FALSE(h.hasText("What this measures")) << "the explainer opens on a tap";
    ASSERT_TRUE(laidOut(h));
    ASSERT_TRUE(h.click("Stress"));
    ASSERT_TRUE(h.waitForText("What this measures"));
    EXPECT_TRUE(h.hasText("Compared to your own recent voice. In range = normal for you."));
    EXPECT_TRUE(h.hasText("See the full pattern →"));
    EXPECT_FALSE(h.hasText("Not enough of your voice to plot."));

    // Frames where others did the talking: band and baseline only, with the note and no read line.
    const auto others = seed(h, {{"frames", Json::parse(R"([{"t": 0, "cov": 0.1, "m": {"stress": 50}},
                                                             {"t": 10000, "cov": 0.19, "m": {"stress": 90}}])")}});
    // The coverage of 0.1 and 0.19 is given in the frames. Worked out from their times it would be
    // 1.0 for both, and the note would not appear.
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(others)}}));
    EXPECT_TRUE(h.hasText("Not enough of your voice to plot."));
    EXPECT_TRUE(h.hasText("Stress"));
    // The words stand for the read lines, such as the stress line above. The card's "A moment
    // before what’s next" would match too, so this row is seeded without qualified markers.
    for (const QString &text : h.visibleTexts()) EXPECT_FALSE(text.contains("session") || text.contains("moment")) << text.toStdString();
}

TEST_F(LogSnapshotPageTest, SelfReport_TapStoresTheAnswer_SecondTapRemovesIt)
{
    PageHarness h;
    const auto id = seed(h, {{"marker_ratings", {{"__session_fit", -1}, {"pitch", 2}}}});
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(id)}}));
    QObject *state = h.pageState();
    EXPECT_EQ(state->property("sessionFit"), QVariant(-1));

    // Reads the row afresh on each call. The screen changes before the save is done, so the checks
    // on the store poll this while the state is checked directly.
    auto stored = [&] { return runTask(repository.fetchObservationById(id))->markerRatings; };
    ASSERT_TRUE(laidOut(h));
    ASSERT_TRUE(h.click("Kind of"));
    EXPECT_EQ(state->property("sessionFit"), QVariant(0)) << "the screen changes at once";
    // The fallback 99 is not an answer, so a missing key cannot pass for the stored 0 of "Kind
    // of".
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return stored().value("__session_fit", 99) == 0; }));
    ASSERT_TRUE(h.click("Kind of"));
    // No answer is an invalid value and not 0, since 0 is itself an answer. In the store the key
    // has to disappear for the same reason.
    EXPECT_FALSE(state->property("sessionFit").isValid());
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !stored().contains("__session_fit"); }));
    EXPECT_EQ(stored().value("pitch"), 2) << "other ratings survive";
    ASSERT_TRUE(h.click("Yes"));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return stored().value("__session_fit", 99) == 1; }));
}

TEST_F(LogSnapshotPageTest, RecommendationCard_NotNowKeepsButtons_DoneMarksIt)
{
    PageHarness h(420, 1000);
    const auto id = seed(h, {{"qualification", {{"qualified_markers", {"stress", "breathing"}}}}});
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(id)}}));
    EXPECT_TRUE(h.hasText("A moment before what’s next"));
    EXPECT_TRUE(h.hasText("Try a physiological sigh"));
    EXPECT_TRUE(h.hasText("Why this reset"));
    EXPECT_TRUE(h.hasText("Start a physiological sigh"));

    ASSERT_TRUE(laidOut(h));
    ASSERT_TRUE(h.click("Not now"));
    ASSERT_TRUE(h.waitForText("Saved for later"));
    // "Not now" is not final: the status is stored as dismissed, but the reset can still be
    // started or marked as done.
    EXPECT_TRUE(h.hasText("Start a physiological sigh"));
    EXPECT_TRUE(h.hasText("Done"));
    EXPECT_EQ(runTask(repository.getInterventionActionStatus(id)), QStringLiteral("dismissed"));

    ASSERT_TRUE(h.click("Done"));
    ASSERT_TRUE(h.waitForText("Marked as done"));
    EXPECT_TRUE(h.hasText("Reset completed"));
    EXPECT_TRUE(h.waitForNoText("Not now"));
    EXPECT_FALSE(h.hasText("Start a physiological sigh"));
    // The later answer replaces the stored "dismissed" for the same check-in.
    EXPECT_EQ(runTask(repository.getInterventionActionStatus(id)), QStringLiteral("completed"));

    // Without qualified markers there is no card.
    const auto plain = seed(h, {{"qualification", {{"qualified_markers", Json::array()}}}});
    ASSERT_TRUE(h.load("LogSnapshotPage", {{"observationId", qint64(plain)}}));
    EXPECT_FALSE(h.hasText("Why this reset"));
}
