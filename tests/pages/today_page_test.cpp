// SPDX-License-Identifier: MIT
// The Today page on seeded check-ins, in the app's frame: what it shows, the two-step delete,
// notes through the sheet, and the reload triggers.
#include "devtools/checkin_seed.h"
#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "data/repository_test_support.h"
#include "data/sync_outbox.h"
#include "pages/check_in_list_state.h"
#include "pages/log_snapshot_page_state.h"
#include "pages/today_cloud_source.h"
#include "pages/today_page_state.h"
#include "data/log_change_bus.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness_data/delta_service.h"
#include "support/page_harness.h"
#include "utils/async/async.h"
#include "utils/text/time.h"
#include "theme/theme.h"
#include "widgets/home/log_card_content.h"
#include "widgets/log_snapshot/marker_gauge_logic.h"
#include "support/json_printer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// Thursday 5 Mar 2026, 15:00 UTC; the zone is UTC.
constexpr const char *kNow = "2026-03-05T15:00:00.000Z";

// Builds the smallest check-in the seeder is given here. With an offset of 0 and the fixture's UTC
// zone, the time in `at` is also the time on screen: 13:45Z shows as "1:45 PM".
Json row(const char *at, std::optional<double> vowelSpace = std::nullopt)
{
    Json r = {{"reported_at", at}, {"utc_offset_minutes", 0}, {"description", "said something"}};
    // Without a vowel space the row has no voice signals at all, so there is nothing to compare.
    // With one, the other values are the same in each row, so two such rows can differ only in
    // this feature.
    if (vowelSpace) r["voice_signals"] = {{"duration_ms", 30000}, {"word_count", 0}, {"speech_ms", 25000}, {"vowel_space_area", *vowelSpace}};
    return r;
}
} // namespace

class TodayPageTest : public ::testing::Test
{
protected:
    // Freezes the clock before a test builds its page. At 15:00 on 5 March the greeting is the
    // afternoon one, and rows of 4 March count as yesterday.
    void SetUp() override
    {
        Clock::setNowForTest(QDateTime::fromString(QString::fromLatin1(kNow), Qt::ISODate));
    }
    // Waits until the rows are stored and returns their ids, which callers index by row position.
    // It takes the harness because the rows go in under that harness's root. Tests that seed after
    // loading the page trigger the reload themselves.
    std::vector<std::int64_t> seed(PageHarness &h, Json rows)
    {
        return runTask(seedCheckIns(Json{{"checkins", std::move(rows)}}, h.dirs().root()));
    }
    // The page has two states: this one, cast to TodayPageState where pull-to-refresh is needed,
    // and the harness's pageState(), the check-in list that holds the cards and the delta.
    QObject *todayState(PageHarness &h) { return qvariant_cast<QObject *>(h.page()->property("todayState")); }
    static int cardCount(PageHarness &h) { return h.pageState()->property("count").toInt(); }
    // A closing popup's modal overlay still takes clicks.
    static bool popupGone(PageHarness &h, const char *name)
    {
        // Looks the popup up again on each poll, so a popup destroyed in the meantime counts as
        // gone and no old pointer is read. Call it before clicking something the overlay would
        // cover.
        return PageHarness::pumpUntil([&] {
            QObject *popup = h.findObject(QString::fromLatin1(name));
            return !popup || !popup->property("visible").toBool();
        });
    }

    // As a member it is set before SetUp runs and outlives the harness in the test body, so day
    // borders and time labels use UTC for the whole test.
    ScopedTimeZone tz{"UTC"};
};

TEST_F(TodayPageTest, ThreeTodayAndOneYesterday_CountDeltaCardsAndResetLine)
{
    PageHarness h;
    // Only the first row is from yesterday. It must stay out of both today's count and the cards,
    // which is why 3 is expected from four rows.
    Json rows = Json::array({row("2026-03-04T09:00:00.000Z", -1.0), row("2026-03-05T08:00:00.000Z", 0.0),
                             row("2026-03-05T09:05:00.000Z", 1.0), row("2026-03-05T13:45:00.000Z", 0.0)});
    // Index 3 is the 13:45 row, the newest one. Only this row is qualified, so the reset line can
    // come from no other check-in.
    rows[3]["qualification"] = {{"qualification_version", 1}, {"qualified_markers", {"stress"}}};
    // The last frame sets the length shown: 192000 ms is 192 s, or "3m 12s". The 30000 ms in the
    // voice signals would give 30 seconds instead.
    rows[3]["frames"] = Json::array({{{"t", 10000}}, {{"t", 192000}}});
    seed(h, rows);
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));

    EXPECT_TRUE(h.hasText(QStringLiteral("Good afternoon")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Dashboard")) && h.hasText(QStringLiteral("All")));
    EXPECT_TRUE(h.hasText(QStringLiteral("3 check-ins")));
    EXPECT_TRUE(h.hasText(QStringLiteral("LAST TWO CHECK-INS")));
    EXPECT_TRUE(h.hasText(QStringLiteral("9:05 AM")) && h.hasText(QStringLiteral("1:45 PM")));
    // Newest 0.0 against 1.0 before it: articulation fell 20 points.
    EXPECT_TRUE(h.hasText(QStringLiteral("Speech Clarity  20%")));
    EXPECT_TRUE(h.hasText(QStringLiteral("  ·  5 Mar  ·  3m 12s")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Reset suggested · an extended exhale")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Compare check-ins")));
    EXPECT_EQ(cardCount(h), 3);
    EXPECT_FALSE(h.hasText(QStringLiteral("You haven't checked in today")));
}

namespace {
// Compact JSON of a delta, so that a failed comparison prints both sides in readable form.
std::string text(const QVariant &delta)
{
    return QJsonDocument::fromVariant(delta).toJson(QJsonDocument::Compact).toStdString();
}

// Today's delta read against a baseline of the rows as they are stored now (a cache of its own).
QVariant freshDelta(const QString &bundleFile)
{
    // The same scratch file serves both calls in the test. Removing it first keeps the second call
    // from picking up the baseline the first one left there.
    QFile::remove(bundleFile);
    BaselineCacheService cache(BaselineCacheService::SnapshotSource{}, bundleFile);
    const std::optional<LogDelta> delta = runTask(DeltaService(cache).computeToday(HealthItemsRepository{}));
    // Goes through the same card content as the page, so the result can be compared with the
    // page's `delta` property directly. No delta gives a null QVariant.
    return delta ? QVariant(TodayDeltaCardContent::forDelta(*delta)) : QVariant();
}
} // namespace

// A check-in's save announces its rows and then refreshes the baseline without waiting; a deletion
// changes the rows too. Either way Today ends up with the delta the stored rows give, not the one
// of the baseline cached before.
TEST_F(TodayPageTest, RowsChanged_DeltaFollowsTheRefreshedBaseline_AfterACheckInAndADeletion)
{
    PageHarness h;
    const auto ids = seed(h, Json::array({row("2026-03-04T09:00:00.000Z", -1.0), row("2026-03-05T08:00:00.000Z", 0.0),
                                          row("2026-03-05T09:05:00.000Z", 1.0)}));
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    // The test needs a baseline already cached by the page load. Without one there would be
    // nothing outdated for the page to move away from.
    ASSERT_TRUE(BaselineCacheService::instance().cached());
    const QString scratch = h.dirs().root() + QStringLiteral("/scratch_bundle.json");
    auto pageDelta = [&] { return h.pageState()->property("delta"); };

    // A check-in saved: the rows are announced before the refresh has run.
    BaselineCacheService before(BaselineCacheService::SnapshotSource{}, h.dirs().root() + QStringLiteral("/before.json"));
    // Fills this separate cache while only three rows exist. It has to happen before the next
    // seed, or it would hold the new baseline and not the old one.
    runTask(before.get());
    seed(h, Json::array({row("2026-03-05T13:45:00.000Z", 0.0)}));
    const QVariant afterCheckIn = freshDelta(scratch);
    // The delta a page would show if it read the four rows against the baseline of three.
    const std::optional<LogDelta> stale = runTask(DeltaService(before).computeToday(HealthItemsRepository{}));
    ASSERT_TRUE(stale);
    // Guards the test itself: if old and new baseline gave the same delta, the wait below would
    // succeed even on a page that ignores the refresh.
    ASSERT_NE(QVariant(TodayDeltaCardContent::forDelta(*stale)), afterCheckIn) << "the rows must move the baseline";
    // The order is the point here. The notice goes out first and the refresh is only started, so
    // the page may reload once against the old baseline and must correct itself later.
    LogChangeBus::instance().notify();
    spawn([]() -> QCoro::Task<> { co_await BaselineCacheService::instance().refresh(); }(), "baseline-refresh");
    // Polls because the outdated delta may be on screen for a moment; only the final value
    // matters.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return pageDelta() == afterCheckIn; }))
        << text(pageDelta()) << " instead of " << text(afterCheckIn);
    // Three rows from the first seed plus the new one.
    EXPECT_EQ(BaselineCacheService::instance().cached()->snapshotCount, 4);

    // A check-in deleted from the list.
    auto *list = qobject_cast<CheckInListState *>(h.pageState());
    ASSERT_TRUE(list);
    // Started without waiting, since the deletion goes on only after the dialog is answered.
    // Blocking on it here would keep the clicks below from being made. `ids[1]` is today's 08:00
    // row.
    spawn(list->deleteCheckIn(ids[1]), "test-delete");
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(h.click(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("2 check-ins")));
    const QVariant afterDeletion = freshDelta(scratch);
    // The last two check-ins, 09:05 and 13:45, are still there after the deletion. The delta
    // differs only because the deleted row no longer counts in the baseline.
    EXPECT_NE(afterDeletion, afterCheckIn);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return pageDelta() == afterDeletion; }))
        << text(pageDelta()) << " instead of " << text(afterDeletion);
    EXPECT_EQ(BaselineCacheService::instance().cached()->snapshotCount, 3);
}

TEST_F(TodayPageTest, DeltaCardNeedsTwoAndTwoWithoutFeaturesHeldSteady)
{
    {
        PageHarness h;
        seed(h, Json::array({row("2026-03-05T08:00:00.000Z")}));
        ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
        EXPECT_TRUE(h.hasText(QStringLiteral("1 check-in")));
        EXPECT_FALSE(h.hasText(QStringLiteral("LAST TWO CHECK-INS")));
        EXPECT_TRUE(h.pageState()->property("delta").isNull());
        // The database and the owner profile are reached through statics and not through the
        // harness, so they are reset by hand. Otherwise state from the first half could reach the
        // second.
        runTask(AppDatabase::instance().closeAndDelete());
        OwnerProfileService::resetForTest();
    }
    PageHarness h;
    // These rows carry no voice signals, so no change can be worked out. The card must still
    // appear and say so, unlike the single check-in above, which has no card.
    seed(h, Json::array({row("2026-03-05T08:00:00.000Z"), row("2026-03-05T09:00:00.000Z")}));
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("2 check-ins")));
    EXPECT_TRUE(h.hasText(QStringLiteral("LAST TWO CHECK-INS")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Everything held steady")));
}

TEST_F(TodayPageTest, EmptyDay_InvitesToSpeakAndTheButtonAsksForACheckIn)
{
    PageHarness h;
    // The store is not empty: yesterday's row is there. The invitation therefore depends on today
    // having no check-ins, not on there being none at all.
    seed(h, Json::array({row("2026-03-04T09:00:00.000Z")}));
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Nothing yet")));
    EXPECT_TRUE(h.hasText(QStringLiteral("You haven't checked in today")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Take a few seconds to say how you're feeling — it's how today's read gets built.")));
    EXPECT_FALSE(h.hasText(QStringLiteral("LAST TWO CHECK-INS")));
    // The signal is named as a string because the page is only known as a QObject here, so there
    // is no C++ member to point to.
    QSignalSpy asked(h.page(), SIGNAL(startCheckInRequested()));
    ASSERT_TRUE(h.click(QStringLiteral("Speak now")));
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(TodayPageTest, DamagedStore_TodayAndTheArchiveSayTheCheckInsCouldNotBeOpened)
{
    PageHarness h;
    // The first 15 bytes match an SQLite header, but the format wants a zero as the 16th and here
    // it is 0x5a. SQLite therefore refuses the file as not being a database.
    const QByteArray garbage = QByteArray("SQLite format 3").append(4096, '\x5a');
    {
        // Written after the harness has set up its folders and before the page load opens the
        // store. The inner scope closes the file, so the bytes are on disk by then.
        QFile file(AppDatabase::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // Capturing spans just the load, because the failed opening is logged there.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot open database"), std::string::npos) << log;

    EXPECT_TRUE(h.hasText(QStringLiteral("Your check-ins could not be opened")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Velsa couldn't read its store on this computer. Nothing in it was changed or deleted.")));
    // A store that can't be read must not look like an empty day, or the user would think the
    // check-ins were gone.
    EXPECT_FALSE(h.hasText(QStringLiteral("Nothing yet")));
    EXPECT_FALSE(h.hasText(QStringLiteral("You haven't checked in today")));
    EXPECT_FALSE(h.hasText(QStringLiteral("Speak now")));

    ASSERT_TRUE(h.load(QStringLiteral("AllRecordingsPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Your check-ins could not be opened.")));
    EXPECT_FALSE(h.hasText(QStringLiteral("No check-ins yet.")));

    // Read back after both pages have tried the store, so a repair or a fresh database made by
    // either one would show up as different bytes.
    QFile file(AppDatabase::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage) << "the damaged file is left as it was";
}

TEST_F(TodayPageTest, Delete_NeedsTheBarAndTheDialog_RemovesRowClipAndQueuesATombstone)
{
    PageHarness h;
    const QString clip = h.dirs().root() + QStringLiteral("/a.opus");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is not real audio. The test only needs the file to exist and never plays it.
    f.write("VEOP-fake");
    f.close();
    Json r = row("2026-03-05T08:00:00.000Z");
    r["clip"] = "a.opus";
    const auto ids = seed(h, Json::array({r}));
    const auto stored = runTask(HealthItemsRepository().fetchObservationById(ids[0]));
    ASSERT_TRUE(stored && stored->voiceClipPath);
    // The path is taken from the stored row, not from the file made above, because the stored clip
    // is the one whose removal is checked at the end.
    const QString storedClip = *stored->voiceClipPath;
    ASSERT_TRUE(QFileInfo::exists(storedClip));
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Voice clip")));
    ASSERT_TRUE(h.find(QStringLiteral("clipPlayButton")));
    // Created after seeding and loading, so it counts only notices from the delete flow: 0 after
    // both cancels, 1 after the confirmed deletion.
    QSignalSpy changed(&LogChangeBus::instance(), &LogChangeBus::changed);

    // The bar's "Cancel" brings back the actions and the clip strip.
    ASSERT_TRUE(h.click(QStringLiteral("deleteButton")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Delete this check-in?")));
    EXPECT_FALSE(h.hasText(QStringLiteral("Voice clip")));
    ASSERT_TRUE(h.click(QStringLiteral("confirmBarCancel")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Voice clip")));
    EXPECT_FALSE(h.hasText(QStringLiteral("Delete this check-in?")));

    // The dialog's "Cancel" leaves the check-in and closes the bar.
    ASSERT_TRUE(h.click(QStringLiteral("deleteButton")));
    ASSERT_TRUE(h.click(QStringLiteral("confirmBarDelete")));
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(h.click(QStringLiteral("dialogCancel")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Voice clip")));
    // The next step clicks the delete button again, so the dialog has to be fully gone first.
    ASSERT_TRUE(popupGone(h, "confirmDialog"));
    EXPECT_EQ(cardCount(h), 1);
    EXPECT_TRUE(runTask(HealthItemsRepository().fetchObservationById(ids[0])));
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(h.click(QStringLiteral("deleteButton")));
    ASSERT_TRUE(h.click(QStringLiteral("confirmBarDelete")));
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(h.click(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Nothing yet")));
    EXPECT_EQ(cardCount(h), 0);
    EXPECT_FALSE(runTask(HealthItemsRepository().fetchObservationById(ids[0])));
    EXPECT_FALSE(QFileInfo::exists(storedClip));
    // The row is gone from the store, so the outbox entry is what remains to tell other copies
    // about the deletion. Exactly one must be queued.
    const auto deletes = runTask(SyncOutbox::pending(true));
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].op, SyncOp::delete_);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TodayPageTest, Note_SameTextAfterTrimmingWritesNothing_EmptyingClearsIt)
{
    PageHarness h;
    Json r = row("2026-03-05T08:00:00.000Z");
    r["note"] = "x";
    const auto ids = seed(h, Json::array({r}));
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    QSignalSpy changed(&LogChangeBus::instance(), &LogChangeBus::changed);
    // The outbox as seeding left it. The step that changes nothing must leave it at this size.
    const auto before = runTask(SyncOutbox::pending(false));

    // `notices` is the running total since the spy was created, not the number for one step.
    struct Step {
        const char *typed;
        std::optional<QString> stored;
        int notices;
    };
    // The order matters. " x " trims to the seeded "x", so nothing is written and the total stays
    // 0. The empty text then clears that note, stored as no value rather than an empty string, and
    // the total becomes 1.
    const Step steps[] = {{" x ", QStringLiteral("x"), 0}, {"", std::nullopt, 1}};
    for (const Step &step : steps) {
        ASSERT_TRUE(h.click(QStringLiteral("addNoteButton")));
        ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
        ASSERT_TRUE(h.waitForText(QStringLiteral("Add a note")));
        EXPECT_TRUE(h.hasText(QStringLiteral("A private note for context. Only you see it.")));
        QQuickItem *field = h.find(QStringLiteral("noteField"));
        ASSERT_TRUE(field);
        // Sets the whole text at once, replacing whatever the field was filled with when the sheet
        // opened.
        field->setProperty("text", QString::fromLatin1(step.typed));
        ASSERT_TRUE(h.click(QStringLiteral("noteSave")));
        ASSERT_TRUE(popupGone(h, "bottomSheet"));
        // For the first step this holds at once, as the count is already 0. The sheet having
        // closed before it is what shows that the save was handled.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return changed.count() == step.notices; })) << step.typed;
        EXPECT_EQ(runTask(HealthItemsRepository().fetchObservationById(ids[0]))->userNote, step.stored) << step.typed;
        if (step.notices == 0) EXPECT_EQ(runTask(SyncOutbox::pending(false)).size(), before.size());
    }
}

TEST_F(TodayPageTest, Reloads_OnChangeNoticeRestoredClipsAndPullWithoutNotifying)
{
    PageHarness h;
    seed(h, Json::array({row("2026-03-05T08:00:00.000Z")}));
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    ASSERT_EQ(cardCount(h), 1);

    // Each trigger is preceded by one new row, so the card count can rise, from 1 to 2, 3 and 4,
    // only if that trigger really reloaded the list.
    seed(h, Json::array({row("2026-03-05T09:00:00.000Z")}));
    LogChangeBus::instance().notify();
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return cardCount(h) == 2; }));

    seed(h, Json::array({row("2026-03-05T10:00:00.000Z")}));
    // Emits the signal directly, so no clip has to be downloaded to test the page's reaction.
    Q_EMIT TodayCloudSource::instance().restoredCountChanged();
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return cardCount(h) == 3; }));

    seed(h, Json::array({row("2026-03-05T11:00:00.000Z")}));
    // Created after the notice sent above, so it counts only what the pull itself sends.
    QSignalSpy changed(&LogChangeBus::instance(), &LogChangeBus::changed);
    auto *page = qobject_cast<TodayPageState *>(todayState(h));
    ASSERT_TRUE(page);
    runTask(page->pullToRefresh());
    // No polling here: the pull's task has finished, and the new card must be there by then.
    EXPECT_EQ(cardCount(h), 4);
    EXPECT_FALSE(page->refreshing());
    EXPECT_EQ(changed.count(), 0);
}

namespace {
// The gauges the snapshot page of a check-in shows.
QVariantList snapshotGauges(std::int64_t id)
{
    LogSnapshotPageState page;
    page.setObservationId(id);
    // No QML engine creates this object, so the call that normally follows setting the properties
    // is made by hand. The id has to be set before it.
    page.componentComplete();
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return page.loaded(); }));
    return page.gauges();
}

// One card's chips against its snapshot's gauges, as the screens show them: a chip in a tone
// points where its gauge's verdict points; a neutral chip (no gauge outside the usual range)
// stands for a gauge that reads "In range", its arrow on the side of the middle the level is.
void expectChipsAgree(std::int64_t id, const std::vector<std::pair<std::string, bool>> &chips, const std::vector<bool> &neutral,
                      const QVariantList &gauges)
{
    // With no chips the loop below would check nothing and the test would pass without having
    // compared anything.
    ASSERT_FALSE(chips.empty()) << "check-in " << id << " has no chips";
    // `neutral[i]` belongs to `chips[i]`, so callers must fill both lists in step.
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const auto &[title, isUp] = chips[i];
        const auto gauge = std::find_if(gauges.begin(), gauges.end(),
                                        [&](const QVariant &g) { return g.toMap().value("name").toString().toStdString() == title; });
        // A failed assertion leaves only this helper; the calling test goes on with its next card.
        ASSERT_NE(gauge, gauges.end()) << "check-in " << id << ": no gauge for the chip " << title;
        const QVariantMap g = gauge->toMap();
        const QVariant band = g.value("band");
        // A gauge without a band is passed on as no value, which is different from an empty band
        // name.
        const gauge::Verdict verdict =
            gauge::verdictFor(band.isNull() ? std::nullopt : std::make_optional(band.toString().toStdString()));
        const std::string shown = (isUp ? "↑ " : "↓ ") + title + (neutral[i] ? " (neutral)" : "");
        const std::string page = title + " " + verdict.text.toStdString() + " " + std::to_string(g.value("value").toDouble());
        if (neutral[i]) {
            EXPECT_EQ(verdict.arrow, "flat") << "check-in " << id << ": card " << shown << ", page " << page;
            // The middle of the gauge is 0.5 and counts as up: a neutral chip on a gauge at 0.5
            // must point up, and one at 0.49 must point down.
            EXPECT_EQ(isUp, g.value("value").toDouble() >= 0.5) << "check-in " << id << ": card " << shown << ", page " << page;
        } else {
            EXPECT_EQ(verdict.arrow, isUp ? "up" : "down") << "check-in " << id << ": card " << shown << ", page " << page;
        }
    }
}
} // namespace

// Five check-ins, one after another, the baseline moving with each: every card's chips agree
// with its snapshot page, right after the save's change notice (before the baseline refresh it
// starts has run), after that refresh, and in velsa-cli readout. Two of them carry session frames
// whose markers read the other way from their features; the first two are first readings.
TEST_F(TodayPageTest, CardChips_AgreeWithTheirSnapshot_AcrossFiveCheckIns)
{
    const auto checkIn = [](const char *at, double arousal, double wordsPerSec, double pauses, double breaths, double vowels,
                            std::optional<Json> markers) {
        Json r = row(at);
        r["voice_signals"] = {{"duration_ms", 30000},       {"word_count", 60},          {"speech_ms", 25000},
                              {"av_arousal", arousal},       {"words_per_sec", wordsPerSec}, {"pause_ratio", pauses},
                              {"breath_rate_per_min", breaths}, {"vowel_space_area", vowels}};
        // Both frames carry the same markers, so the session's reading doesn't depend on which
        // frame is taken or on how they are combined.
        if (markers) r["frames"] = Json::array({{{"t", 10000}, {"m", *markers}}, {{"t", 20000}, {"m", *markers}}});
        return r;
    };
    // The features swing from one check-in to the next, with arousal going 0.3, 0.8, 0.5, 0.2,
    // 0.9, so each save moves the baseline noticeably. In the second and fifth, high arousal meets
    // low stress and energy markers.
    const Json checkIns[] = {
        checkIn("2026-03-05T08:00:00.000Z", 0.3, 2.0, 0.10, 12.0, 1.0, std::nullopt),
        checkIn("2026-03-05T09:00:00.000Z", 0.8, 3.2, 0.25, 22.0, 0.6, Json{{"breathing", 85}, {"stress", 20}, {"energy", 25}}),
        checkIn("2026-03-05T10:00:00.000Z", 0.5, 2.4, 0.15, 15.0, 1.2, std::nullopt),
        checkIn("2026-03-05T11:00:00.000Z", 0.2, 1.6, 0.30, 24.0, 0.5, std::nullopt),
        checkIn("2026-03-05T12:00:00.000Z", 0.9, 3.5, 0.05, 10.0, 1.5, Json{{"breathing", 15}, {"stress", 25}, {"energy", 20}}),
    };
    PageHarness h;
    // Loaded on an empty store, so each card appears through a change notice and the first
    // check-in is read with no earlier ones.
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    auto *list = qobject_cast<CheckInListState *>(h.pageState());
    ASSERT_TRUE(list);
    // Reads the cards afresh on each call, so the same check works before and after a baseline
    // refresh.
    const auto expectCardsAgree = [&] {
        for (const QVariant &card : list->cards()) {
            const QVariantMap c = card.toMap();
            std::vector<std::pair<std::string, bool>> chips;
            std::vector<bool> neutral;
            for (const QVariant &chip : c.value("chips").toList()) {
                const QVariantMap m = chip.toMap();
                chips.emplace_back(m.value("title").toString().toStdString(), m.value("isUp").toBool());
                // Cards carry no tone name, so a neutral chip is recognised by its arrow colour.
                // Changing that colour in the theme or the card alone would break this check.
                neutral.push_back(m.value("arrowColor").value<QColor>() == Theme::slateLight());
            }
            const std::int64_t id = c.value("id").toLongLong();
            expectChipsAgree(id, chips, neutral, snapshotGauges(id));
        }
    };

    std::vector<std::int64_t> ids;
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("after check-in " + std::to_string(k + 1));
        // One row per seed, so the baseline is rebuilt between check-ins as it would be in use.
        ids.push_back(seed(h, Json::array({checkIns[k]})).at(0));
        LogChangeBus::instance().notify();
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return cardCount(h) == k + 1; }));
        // All cards are compared each time, not just the newest, because a moved baseline can
        // change how older check-ins read.
        expectCardsAgree();
        runTask(BaselineCacheService::instance().refresh());
        // Reloads explicitly and waits for it, so the cards compared next are surely built after
        // the refresh.
        runTask(list->reload());
        expectCardsAgree();
    }

    // The command line reads the same chips and gauges.
    for (const std::int64_t id : ids) {
        SCOPED_TRACE("readout " + std::to_string(id));
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool is a process of its own, which the clock frozen in this one does not reach. It
        // gets the same moment through its environment.
        env.insert(QStringLiteral("VELSA_NOW"), QString::fromLatin1(kNow));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("readout"), QString::number(id)});
        ASSERT_TRUE(cli.waitForFinished(60000));
        const auto out = parseJson(cli.readAllStandardOutput().toStdString());
        // A crash or an error message instead of JSON stops the test here, with the tool's error
        // output in the failure text.
        ASSERT_TRUE(out && (*out)["chips"].is_array()) << cli.readAllStandardError().toStdString();
        std::vector<std::pair<std::string, bool>> chips;
        std::vector<bool> neutral;
        for (const Json &chip : (*out)["chips"]) {
            chips.emplace_back(chip["title"].get<std::string>(), chip["isUp"].get<bool>());
            // The tool names the tone, so no colour has to be compared here as it is for the
            // cards.
            neutral.push_back(chip["tone"] == "neutral");
        }
        QVariantList gauges;
        // Puts the tool's gauges into the same map form as the page's, so one helper can check
        // both. A band that is not a string becomes a null value, which the helper reads as no
        // band.
        for (const Json &g : (*out)["gauges"])
            gauges.push_back(QVariantMap{{"name", QString::fromStdString(g["name"].get<std::string>())},
                                         {"value", g["value"].get<double>()},
                                         {"band", g["band"].is_string() ? QVariant(QString::fromStdString(g["band"].get<std::string>())) : QVariant()}});
        expectChipsAgree(id, chips, neutral, gauges);
        // The helper starts from the chips and would not notice a missing gauge that has no chip,
        // so the number of gauges is compared as well.
        EXPECT_EQ(gauges.size(), snapshotGauges(id).size());
    }
}
