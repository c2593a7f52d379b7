// SPDX-License-Identifier: MIT
// A check-in the host starts while a sheet, a dialog or another modal layer is open, in the
// app's real frame and window host: the compact panel stands above the layer, whole, and is
// all that is seen and read; End has the focus and ends it by mouse or by keys; Esc, Tab and
// the layer's own keys do nothing beneath it. Afterwards the layer is as it was with the focus
// back in it, a dialog answered "Cancel".
#include "data/health_items_repository.h"
#include "devtools/checkin_seed.h"
#include "devtools/ui_inspector.h"
#include "pages/settings/settings_page_state.h"
#include "pages/shell/main_shell_state.h"
#include "platform/audio/audio_capture.h"
#include "platform/host/host_channel.h"
#include "platform/host/host_channel_app_window.h"
#include "resets/player/reset_player_state.h"
#include "services/clips/clip_test_support.h"
#include "services/host/desktop_session_bridge.h"
#include "support/case_names.h"
#include "support/earlier_today.h"
#include "support/key_walk.h"
#include "support/page_harness.h"
#include "support/silent_resets_fixture.h"
#include "support/spoken_fixture.h"
#include "ui/navigator.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/files/marker_files.h"
#include "utils/text/time.h"
#include "widgets/priming/permission_priming_sheet.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Opens one layer in the real shell, has the host start a check-in over it, ends the check-in and
// looks at what is left. Each LayerCase names an opener, which brings its layer up with keys,
// clicks or calls and returns an Opened: a text to listen for and, where needed, its own closing
// checks. The single test body drives the rest in a fixed order, because the text and focus noted
// before the start are what later steps compare with. The fixture holds the stubs and counters
// that openers and test share, so no real account deletion or permission request runs.
void type(PageHarness &h, const QString &text)
{
    for (const QChar c : text) QTest::keyClick(h.window(), c.toLatin1());
    QCoreApplication::processEvents();
}

// The item counts as inside itself, and a null item, as when nothing has the focus, gives false.
bool inside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (; item; item = item->parentItem())
        if (item == ancestor) return true;
    return false;
}

// Every still image of a page under a see-through layer that shows has the page's size now: none
// is left stretched from a window of another size (the compact panel's).
bool stillsTrue(PageHarness &h)
{
    // Hidden stills are passed over, and a window without any still gives true. The walk goes
    // through visual children from the content item down, and rounding lets a width of 419.6 match
    // a source of 420.
    bool ok = true;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("modalStill") && UiInspector::isShown(item))
            ok = ok && item->property("sourceSize").toSize() == QSize(qRound(item->width()), qRound(item->height()));
        for (QQuickItem *child : item->childItems()) walk(child);
    };
    walk(h.window()->contentItem());
    return ok;
}

// What a layer case does, and what it leaves behind.
struct Opened {
    // The test first waits until this text is heard, so that its later absence during the check-in
    // means something.
    QString beneath;  // a text of the layer, never read while the check-in shows
    // Checks the layer once the check-in has closed; empty when the layer is simply back as it
    // was, read again, with the focus where it was.
    std::function<void(PageHarness &, const QString &focusBefore)> after;
    // Changes the expected number of pending prompts during the check-in: 0 for a dialog,
    // otherwise the same number as before the start.
    bool dialog = false;  // answered "Cancel" as the check-in starts
};

// Declared ahead because LayerCase takes the fixture by reference in a function pointer, while the
// fixture itself needs LayerCase as its parameter type.
class CheckInOverLayersTest;

// The openers return a value, and gtest's ASSERT macros work only in void functions, so they
// report with EXPECT and carry on after a failure.
struct LayerCase {
    const char *name;
    // Must agree with the count text the opener waits for: "1 check-in" needs 1, "3 check-ins"
    // needs 3.
    int checkIns;     // today's, seeded before the shell opens
    bool endByMouse;  // else Return on the focused End
    Opened (*open)(CheckInOverLayersTest &, PageHarness &);
};

VELSA_PRINT_CASE_NAME(LayerCase)

class CheckInOverLayersTest : public SilentResetsTest, public ::testing::WithParamInterface<LayerCase>
{
protected:
    void SetUp() override
    {
        SilentResetsTest::SetUp();
        DesktopSessionBridge::install();
    }
    // The settings override points at a member of this fixture, so it has to be cleared before the
    // fixture goes away. The audio source is process-wide too and would otherwise reach the next
    // test.
    void TearDown() override
    {
        AudioCapture::setFileSource(std::nullopt);
        SettingsPageDeps::setOverrideForTest(nullptr);
        SilentResetsTest::TearDown();
    }

public:
    using SilentResetsTest::ticker;

    // `count` check-ins of today, each with a clip and frames; their ids, oldest first.
    std::vector<std::int64_t> seedToday(PageHarness &h, int count)
    {
        const QString base = h.dirs().root() + QStringLiteral("/seed");
        clip_test::givenWavClip(base + QStringLiteral("/clip.wav"), 3000);
        Json rows = Json::array();
        // The offset shrinks with i, so three rows use 600, 540 and 480 and the first id is the
        // oldest check-in.
        for (int i = 0; i < count; ++i)
            rows.push_back(Json{{"reported_at", formatUtc(earlierToday(600 - 60 * i)).toStdString()},
                                {"clip", "clip.wav"},
                                {"frames", Json::parse(R"([{"t": 0, "m": {"stress": 50, "energy": 50}},
                                                           {"t": 10000, "m": {"stress": 70, "energy": 45}}])")}});
        return runTask(seedCheckIns(Json{{"checkins", rows}}, base));
    }

    // Counts calls to the stubbed account deletion. It is public, like the members below, because
    // the openers are free functions.
    int deletions = 0;
    // Must outlive the override set in the test, which keeps its address.
    SettingsPageDeps settings = SettingsPageDeps::defaults();
    PrimingActions priming;
    // Stays empty for cases that seed nothing, and the last check of the test is then skipped.
    std::vector<std::int64_t> ids;
};

// The card's Delete, its bar's Delete, then the dialog.
Opened openCheckInDeletion(CheckInOverLayersTest &, PageHarness &h)
{
    EXPECT_TRUE(h.waitForText(QStringLiteral("1 check-in")));
    EXPECT_TRUE(tabTo(h, QStringLiteral("Delete")));
    key(h, Qt::Key_Return);
    // The first Return opens the bar with the focus on Cancel, so the test waits for that before
    // it tabs on to the bar's Delete. Keys sent earlier could land on the card instead.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Cancel"); }));
    key(h, Qt::Key_Tab);
    key(h, Qt::Key_Return);
    EXPECT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    return {UiPrompts::deleteCheckInRequest().body, [](PageHarness &h, const QString &) {
                // The focus noted before the start was inside the dialog, which no longer exists,
                // so this check ignores it and expects the focus on Delete.
                EXPECT_EQ(UiPrompts::instance().pending(), 0) << "the dialog was answered";
                EXPECT_TRUE(h.waitForNoText(UiPrompts::deleteCheckInRequest().body));
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Delete"); })) << focusedName(h).toStdString();
            },
            true};
}

// Leaves half a note in the field, so the closing checks can tell a kept sheet from one built
// anew. Typing on afterwards shows that the field takes keys again and that the cursor is still at
// the end of the text.
Opened openNoteSheet(CheckInOverLayersTest &, PageHarness &h)
{
    EXPECT_TRUE(h.waitForText(QStringLiteral("1 check-in")));
    EXPECT_TRUE(h.click(QStringLiteral("addNoteButton")));
    EXPECT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Add a note"); }));
    type(h, QStringLiteral("Slept badly"));
    return {QStringLiteral("A private note for context. Only you see it."), [](PageHarness &h, const QString &focusBefore) {
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == focusBefore; })) << focusedName(h).toStdString();
                QQuickItem *field = h.find(QStringLiteral("noteField"));
                // Ends only this closing check, not the test body, which goes on to its last
                // expectations.
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(field->property("text").toString(), QStringLiteral("Slept badly")) << "the typed note is kept";
                type(h, QStringLiteral(", big day"));
                EXPECT_EQ(field->property("text").toString(), QStringLiteral("Slept badly, big day")) << "and typed on";
            }};
}

// Reaches the dialog by keys alone. Afterwards it asks for the deletion a second time: the dialog
// has to open on Cancel again, with the deletion count still 0. The fixture is captured by
// reference, which holds because the check runs within the test body.
Opened openAccountDeletion(CheckInOverLayersTest &t, PageHarness &h)
{
    EXPECT_TRUE(tabTo(h, QStringLiteral("Settings")));
    key(h, Qt::Key_Return);
    EXPECT_TRUE(h.waitForText(QStringLiteral("Cloud sync")));
    EXPECT_TRUE(tabTo(h, QStringLiteral("Delete account")));
    key(h, Qt::Key_Return);
    EXPECT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    return {SettingsPageState::kDeleteTitle, [&t](PageHarness &h, const QString &) {
                EXPECT_TRUE(h.waitForNoText(SettingsPageState::kDeleteTitle));
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Delete account"); })) << focusedName(h).toStdString();
                key(h, Qt::Key_Return);  // asked again, it opens on Cancel
                EXPECT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Cancel"); }));
                EXPECT_EQ(t.deletions, 0);
            },
            true};
}

Opened openPriming(CheckInOverLayersTest &t, PageHarness &h)
{
    // The coroutine is spawned, since the sheet has to stay open while the test goes on. The
    // actions are passed as a parameter because parameters are kept in the coroutine's frame,
    // while captures would die with the temporary lambda.
    spawn([](PrimingActions actions) -> QCoro::Task<> { co_await PermissionPrimingSheet::show(std::move(actions)); }(t.priming),
          "test-priming");
    EXPECT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Enable"); }));
    // No closing check of its own: the test expects this text to be heard again and the focus back
    // where it was.
    return {QStringLiteral("One quiet reminder a day."), {}};
}

Opened openComparePicker(CheckInOverLayersTest &, PageHarness &h)
{
    EXPECT_TRUE(h.waitForText(QStringLiteral("3 check-ins")));
    EXPECT_TRUE(h.click(QStringLiteral("compareCheckIns")));
    EXPECT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().currentPage() == QLatin1String("ComparePage"); }));
    EXPECT_TRUE(h.waitSettled());
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("beforeCard")) != nullptr; }));
    EXPECT_TRUE(h.click(QStringLiteral("beforeCard")));
    EXPECT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    // The focus is noted right after the opener returns, and an empty name would make the later
    // comparison worthless.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return !focusedName(h).isEmpty(); }));
    return {QStringLiteral("Select \"Before\" check-in"), {}};
}

// Does nothing to open the layer: the mark comes up by itself once onboarding is marked done,
// which the test does for this case before it loads the shell.
Opened openCoachMark(CheckInOverLayersTest &, PageHarness &h)
{
    EXPECT_TRUE(h.waitForText(QStringLiteral("This is the whole app")));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Got it"); }));
    return {QStringLiteral("This is the whole app"), [](PageHarness &h, const QString &focusBefore) {
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return heard(h).contains(QStringLiteral("This is the whole app")); }));
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == focusBefore; })) << focusedName(h).toStdString();
                // The window has gone to the compact size and back by now, so a still taken at the
                // small size would show here as stretched.
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return stillsTrue(h); })) << "Today shows stretched under the coach mark";
            }};
}

Opened openResetDone(CheckInOverLayersTest &t, PageHarness &h)
{
    spawn([]() -> QCoro::Task<> { co_await Navigator::instance().push(QStringLiteral("ResetPlayerPage"), {{"exerciseId", "box"}}); }(),
          "test-open-reset");
    EXPECT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().currentPage() == QLatin1String("ResetPlayerPage"); }));
    EXPECT_TRUE(h.waitSettled());
    auto *player = qobject_cast<ResetPlayerState *>(h.pageState());
    EXPECT_NE(player, nullptr);
    // Leaves with an empty result, because the steps below would dereference the null player.
    if (!player) return {};
    EXPECT_TRUE(tabTo(h, QStringLiteral("Begin")));
    key(h, Qt::Key_Return);
    EXPECT_TRUE(t.ticker && t.ticker->running());
    // Jumps just past the end instead of waiting for the exercise to play: a total of 60 seconds
    // becomes 60,001,000 microseconds, one millisecond over.
    if (t.ticker) t.ticker->tick(std::chrono::microseconds(qint64(player->runner()->total() * 1e6) + 1000));
    EXPECT_TRUE(h.waitForText(QStringLiteral("Tell me how you feel now")));
    return {QStringLiteral("Tell me how you feel now"), {}};
}

// The opener waits for the text only and moves no focus, so the focus compared afterwards is
// whatever the page had.
Opened openSnackbar(CheckInOverLayersTest &, PageHarness &h)
{
    UiPrompts::instance().showSnackbar(QStringLiteral("Synced."), 120000);
    EXPECT_TRUE(h.waitForText(QStringLiteral("Synced.")));
    return {QStringLiteral("Synced."), [](PageHarness &h, const QString &focusBefore) {
                EXPECT_TRUE(h.waitForText(QStringLiteral("Synced."))) << "the snackbar waited under the check-in";
                EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == focusBefore; })) << focusedName(h).toStdString();
            }};
}

} // namespace

TEST_P(CheckInOverLayersTest, HostStart_PanelOnTopAlone_EndWorks_LayerBackAsItWas)
{
    const LayerCase &c = GetParam();
    // Replaces the real deletion with a counter, so a stray Return that confirms the dialog shows
    // up as a number above 0.
    settings.services.deleteAccount = [this]() -> QCoro::Task<AccountDeletionOutcome> {
        ++deletions;
        co_return AccountDeletionOutcome::success;
    };
    SettingsPageDeps::setOverrideForTest(&settings);
    // The stubs have to be in place before the opener runs, since it copies the actions into the
    // sheet's coroutine.
    priming.requestPermissionAndPersistPrompted = []() -> QCoro::Task<bool> { co_return false; };
    priming.rescheduleReminders = []() -> QCoro::Task<> { co_return; };
    priming.markPrompted = []() -> QCoro::Task<> { co_return; };
    priming.track = [](const QString &, Json, AnalyticsTier) {};

    // The same size is expected again once the check-in has ended.
    PageHarness h(420, 760);
    const auto wav = makeSpokenFixture(h.dirs().root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    // Gives the capture a spoken recording in place of a microphone; it has to be set before the
    // host starts the check-in.
    AudioCapture::setFileSource(*wav, 3.0);
    // Seeded before the shell loads, so the page comes up with its check-ins in place.
    if (c.checkIns > 0) ids = seedToday(h, c.checkIns);
    if (std::string_view(c.name) == "CoachMark") runTask(markOnboardingDone());
    // Declared after the harness and so destroyed before it, which keeps the window valid for as
    // long as the host can ask for it.
    AppWindowHost windowHost(HostChannel::session(), [&h] { return static_cast<QWindow *>(h.window()); });
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    h.window()->requestActivate();
    // Key events and focus need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window()));
    auto *shell = qobject_cast<MainShellState *>(h.pageState());
    ASSERT_NE(shell, nullptr);
    // The coach mark case waits for its own text in the opener instead.
    if (std::string_view(c.name) != "CoachMark") ASSERT_TRUE(h.waitForText(QStringLiteral("Today")));

    // GIVEN the layer open
    const Opened layer = c.open(*this, h);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return heard(h).contains(layer.beneath); })) << "the layer shows";
    // Read only once the layer is up, so it names the control inside the layer that should get the
    // focus back.
    const QString focusBefore = focusedName(h);
    const int promptsBefore = UiPrompts::instance().pending();

    // WHEN the host starts a check-in
    EXPECT_EQ(runTask(HostChannel::session().call(QStringLiteral("start"), nullptr)), Json(nullptr));
    ASSERT_TRUE(shell->recording());
    ASSERT_TRUE(h.waitForText(QStringLiteral("Listening"), 30000));

    // THEN the compact panel alone is seen and read, End whole and focused
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.window()->size() == QSize(AppWindowHost::kCompactWidth, AppWindowHost::kCompactHeight); }));
    QQuickItem *overlay = h.find(QStringLiteral("voiceCheckInOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return !heard(h).contains(layer.beneath); })) << "the layer is read under the check-in";
    QQuickItem *end = h.find(QStringLiteral("endCompact"));
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(UiInspector::isShown(end));
    // Taken in scene coordinates, so an End that is shown but partly cut off by the panel's edge
    // still fails.
    const QRectF endRect = end->mapRectToScene(QRectF(0, 0, end->width(), end->height()));
    EXPECT_TRUE(QRectF(0, 0, h.window()->width(), h.window()->height()).contains(endRect)) << "End lies outside the panel";
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("End"); })) << focusedName(h).toStdString();

    // Esc and Tab stay in the check-in: nothing beneath answers, closes or takes the focus.
    key(h, Qt::Key_Escape);
    EXPECT_TRUE(shell->recording());
    // A dialog was already cancelled when the check-in started, so its count is 0 by now. Any
    // other prompt must still be waiting, untouched by Esc.
    EXPECT_EQ(UiPrompts::instance().pending(), layer.dialog ? 0 : promptsBefore) << "Esc reached a prompt beneath";
    for (int i = 0; i < 4; ++i) {
        key(h, Qt::Key_Tab);
        EXPECT_TRUE(inside(h.window()->activeFocusItem(), overlay)) << "Tab left the check-in for " << focusedName(h).toStdString();
    }
    // The four Tabs may have left the focus on another control of the panel, and the Return below
    // must reach End.
    ASSERT_TRUE(tabTo(h, QStringLiteral("End")));
    EXPECT_EQ(deletions, 0);

    // WHEN End is pressed, by mouse or by keys
    if (c.endByMouse) ASSERT_TRUE(UiInspector::click(end));
    else key(h, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !shell->recording(); }, 60000)) << "End did not end the check-in";

    // THEN the window and the layer are back, the focus in it
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return h.window()->size() == QSize(420, 760); }));
    // A case with its own check replaces the default one entirely, so it has to test the focus
    // itself.
    if (layer.after) {
        layer.after(h, focusBefore);
    } else {
        EXPECT_TRUE(PageHarness::pumpUntil([&] { return heard(h).contains(layer.beneath); })) << "the layer is gone";
        EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == focusBefore; }))
            << "focus on " << focusedName(h).toStdString() << ", not " << focusBefore.toStdString();
    }
    EXPECT_EQ(deletions, 0);
    // The oldest seeded check-in must still be in the store; in the check-in deletion case it is
    // the only one, and so the one the dialog asked about.
    if (!ids.empty()) EXPECT_TRUE(runTask(HealthItemsRepository{}.fetchObservationById(ids.front())).has_value()) << "the check-in was deleted";
}

// Mouse and keys alternate, four cases each. The name "CoachMark" is compared as text in the test
// body, so renaming that case would change how it is set up.
INSTANTIATE_TEST_SUITE_P(Layers, CheckInOverLayersTest,
                         ::testing::Values(LayerCase{"NoteSheet", 1, false, openNoteSheet},
                                           LayerCase{"CheckInDeletionDialog", 1, true, openCheckInDeletion},
                                           LayerCase{"AccountDeletionDialog", 0, false, openAccountDeletion},
                                           LayerCase{"PrimingSheet", 0, true, openPriming},
                                           LayerCase{"ComparePicker", 3, false, openComparePicker},
                                           LayerCase{"CoachMark", 0, true, openCoachMark},
                                           LayerCase{"ResetDoneOverlay", 0, false, openResetDone},
                                           LayerCase{"Snackbar", 0, true, openSnackbar}),
                         CaseName());
