// SPDX-License-Identifier: MIT
// Whole flows of the main shell by keyboard alone, with real key events into the app's frame,
// counting the keys of each step: a check-in from Today to its save, a note on a check-in, and
// Settings to the account deletion. What a screen reader hears is the UiInspector's dump.
#include "data/health_items_repository.h"
#include "devtools/checkin_seed.h"
#include "devtools/ui_inspector.h"
#include "pages/settings/settings_page_state.h"
#include "pages/shell/main_shell_state.h"
#include "platform/audio/audio_capture.h"
#include "services/clips/clip_test_support.h"
#include "services/host/desktop_session_bridge.h"
#include "services/voice/audio_recording_service.h"
#include "support/earlier_today.h"
#include "support/page_harness.h"
#include "ui/ui_prompts.h"
#include "support/silent_resets_fixture.h"
#include "support/spoken_fixture.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/text/time.h"

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

namespace {
// Sends synthetic key events to a PageHarness window and checks, mostly by accessible name, where
// the focus lands. Focus is read again from UiInspector's items at each question, so no answer is
// kept from before a key. Walk sends and counts the keys, and step() closes a named count that a
// test can compare with a number. The tests share a fixture that activates the window, seeds a
// check-in and takes back static overrides after the body. Overrides are set before the shell
// loads, and slower changes are polled for before the next key.
const UiAccessibleInfo *focusedControl(const std::vector<UiAccessibleInfo> &items)
{
    for (const UiAccessibleInfo &a : items)
        if (a.control && a.focused) return &a;
    return nullptr;
}

// Gives an empty string both when no control is focused and when the focused one has no name, so a
// comparison with an expected name fails in either case.
QString focusedName(PageHarness &h)
{
    // The list needs a name of its own here: focusedControl returns a pointer into it, which would
    // dangle if the list were a temporary.
    const auto items = UiInspector::accessibleItems(h.window());
    const UiAccessibleInfo *f = focusedControl(items);
    return f ? f->name : QString();
}

// The item of that object name has the focus; false while it is not there (a list rebuilding).
bool hasFocus(PageHarness &h, const char *objectName)
{
    QQuickItem *item = h.find(QString::fromLatin1(objectName));
    return item && item->hasActiveFocus();
}

// What a screen reader reads, in order: each item's accessible name (a text's own text unless
// it is named otherwise); a control's label, read with the control, is not read again.
QStringList heard(PageHarness &h)
{
    QStringList texts;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window())) {
        const QString said = a.name.isEmpty() ? a.item.text : a.name;
        // Only neighbours are compared: "Delete", "Delete", "Cancel" becomes two entries, while
        // "Delete", "Cancel", "Delete" stays three. Two separate items side by side that say the
        // same therefore also count once.
        if (texts.isEmpty() || texts.back() != said) texts << said;
    }
    return texts;
}

// One string lets a single EXPECT_EQ check wording, order and number of entries, and a failure
// prints both readings whole.
std::string joined(const QStringList &texts)
{
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// The keys of a flow, step by step.
class Walk
{
public:
    explicit Walk(PageHarness &h) : _h(h) {}

    // One call counts as one key, whatever the modifiers: Ctrl+Enter adds 1. Events already posted
    // are handled before it returns, but work that finishes later is not waited for, so callers
    // poll for that.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(_h.window(), key, mods);
        QCoreApplication::processEvents();
        ++_keys;
    }
    // Tabs forward until the control named `name` has the focus: no key when it has it already.
    bool tabTo(const QString &name, int most = 40)
    {
        // The focus is looked at before each Tab and once more after the last, so 40 Tabs allow 41
        // looks. The bound ends the walk when no control on the Tab path has the name. The first
        // match wins, so a name shared by two controls needs a check by object name.
        for (int i = 0; i < most; ++i) {
            if (focusedName(_h) == name) return true;
            press(Qt::Key_Tab);
        }
        return focusedName(_h) == name;
    }
    // Leaves the key count alone, so typed text never shows in a step's number. Characters go
    // through toLatin1, which gives 0 outside Latin-1, so the text must stay within it; line
    // breaks are sent with press().
    void type(const QString &text)
    {
        for (const QChar c : text) QTest::keyClick(_h.window(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // Ends a step; its keys are counted apart.
    int step(const char *name)
    {
        // Reads and clears the count in one go, so a key pressed after this belongs to the next
        // step.
        const int keys = std::exchange(_keys, 0);
        _steps.emplace_back(name, keys);
        return keys;
    }
    // Sums closed steps only; keys pressed since the last step() are left out.
    int total() const
    {
        int sum = 0;
        for (const auto &[name, keys] : _steps) sum += keys;
        return sum;
    }
    // Being a destructor, it also prints when an ASSERT leaves the test early, showing the steps
    // closed up to that point.
    ~Walk()
    {
        for (const auto &[name, keys] : _steps) std::printf("  [keys] %-34s %d\n", name.c_str(), keys);
        std::printf("  [keys] %-34s %d\n", "total", total());
    }

private:
    // Not owned: the harness has to outlive the key presses, so tests declare it before the Walk.
    PageHarness &_h;
    int _keys = 0;
    std::vector<std::pair<std::string, int>> _steps;
};

class KeyboardWalkShellTest : public SilentResetsTest
{
protected:
    // The file source and the settings override are static and outlast the test body, also one
    // that an ASSERT cut short. Clearing them here keeps them from reaching the next test.
    void TearDown() override
    {
        AudioCapture::setFileSource(std::nullopt);
        SettingsPageDeps::setOverrideForTest(nullptr);
        SilentResetsTest::TearDown();
    }

    static bool activate(PageHarness &h)
    {
        // An item has active focus only in an active window; without this the focus checks would
        // find nothing.
        h.window()->requestActivate();
        return QTest::qWaitForWindowActive(h.window());
    }

    // The main shell loaded in the harness, its window active.
    static bool openShell(PageHarness &h) { return h.load(QStringLiteral("MainShell")) && activate(h); }

    // Stores one check-in through the seeder, without the recorder, and returns its id for later
    // lookups. Tests call it before openShell, so the check-in is already there when Today loads.
    // The row's clip name matches the WAV written into the same base directory that the seeder is
    // given.
    std::int64_t seedToday(PageHarness &h)
    {
        const QString base = h.dirs().root() + QStringLiteral("/seed");
        clip_test::givenWavClip(base + QStringLiteral("/clip.wav"), 3000);
        const QDateTime at = earlierToday(60);
        Json rows = Json::array({Json{{"reported_at", formatUtc(at).toStdString()},
                                      {"clip", "clip.wav"},
                                      {"frames", Json::parse(R"([{"t": 0, "m": {"stress": 50, "energy": 50}},
                                                                 {"t": 10000, "m": {"stress": 70, "energy": 45}}])")}}});
        // One row goes in and its id is the first of the result; front() needs that result not to
        // be empty.
        return runTask(seedCheckIns(Json{{"checkins", rows}}, base)).front();
    }
};
} // namespace

TEST_F(KeyboardWalkShellTest, CheckIn_FromTodayToItsSave_EnterStartsEnterEnds_FocusComesBack)
{
    PageHarness h(420, 760);
    const auto wav = makeSpokenFixture(h.dirs().root());
    // A machine without the speech tools skips the test instead of failing it.
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    AudioCapture::setFileSource(*wav, 3.0);  // the microphone hears the spoken file
    ASSERT_TRUE(openShell(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("You haven't checked in today")));
    auto *shell = qobject_cast<MainShellState *>(h.pageState());
    ASSERT_NE(shell, nullptr);

    Walk walk(h);
    // Today opens on its main action.
    EXPECT_EQ(focusedName(h), QStringLiteral("Check in"));
    // Sends no key when the check above held. That check is an EXPECT, so after a miss the walk
    // still gets to the button, and the extra Tabs then break the count of 1 below.
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Check in")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Listening"), 30000));
    EXPECT_EQ(walk.step("start a check-in"), 1);

    // Listening: End has the focus; Esc neither ends nor discards.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("End"); }, 2000));
    walk.press(Qt::Key_Escape);
    EXPECT_TRUE(shell->recording());
    EXPECT_TRUE(h.hasText(QStringLiteral("Listening")));
    walk.step("Esc while listening (does nothing)");
    // Expanded, Esc collapses the panel; the focus on its large End moves to the small one.
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Expand")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Markers refresh with each 10 second voice window.")));
    // Enter on Expand leaves the focus on the control that undoes it, so a second Enter would
    // collapse the panel again.
    EXPECT_EQ(focusedName(h), QStringLiteral("Collapse"));
    ASSERT_TRUE(walk.tabTo(QStringLiteral("End")));
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(h.waitForNoText(QStringLiteral("Markers refresh with each 10 second voice window.")));
    EXPECT_TRUE(shell->recording());
    // Both End buttons have the same accessible name, so the name alone could still mean the large
    // one; the object name settles which has the focus.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("End") && hasFocus(h, "endCompact"); }, 2000));
    walk.step("expand, Tab to End, Esc collapses");
    // Waits on recorded time and not on the clock: 6000 ms of audio must be in before End is
    // pressed. No key is sent meanwhile.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return shell->recorder()->recordedDurationMs() >= 6000; }, 60000));
    // The focus is already on the small End after the collapse, so this adds no Tab and the step
    // comes to 1.
    ASSERT_TRUE(walk.tabTo(QStringLiteral("End")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Got it — thank you"), 60000));
    EXPECT_EQ(walk.step("end it"), 1);

    // "Got it": ✕ has the focus and Esc closes at once, as ✕ does.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Close"); }, 2000));
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !shell->recording(); }));
    walk.step("close \"Got it\" (optional)");
    // The count on Today shows that the check-in was saved, and that closing with Esc did not
    // discard it.
    ASSERT_TRUE(h.waitForText(QStringLiteral("1 check-in")));
    // The message is built only on failure, so it names the control that had the focus when the
    // wait ran out.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Check in"); }))
        << "focus came back to " << focusedName(h).toStdString();
}

TEST_F(KeyboardWalkShellTest, FailedStart_CloseHasTheFocus_EscClosesAsItDoes)
{
    PageHarness h(420, 760);
    AudioCapture::setFileSource(h.dirs().root() + QStringLiteral("/no-such.wav"));  // the start fails
    ASSERT_TRUE(openShell(h));
    auto *shell = qobject_cast<MainShellState *>(h.pageState());
    ASSERT_NE(shell, nullptr);
    // Waiting for the opening focus before the Walk exists means no Tab is needed, so the step
    // below holds just Enter and Esc, 2 keys.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Check in"); }));
    Walk walk(h);
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Something held it back")));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Close"); }, 2000));
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !shell->recording(); }));
    EXPECT_EQ(walk.step("start, then close the error"), 2);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Check in"); })) << focusedName(h).toStdString();
}

// Deleting passes two questions, the card's bar and then the dialog, and both open on Cancel.
// Pressing Enter over and over therefore only opens and cancels; a Tab is needed at each question
// to go on.
TEST_F(KeyboardWalkShellTest, DeleteACheckIn_BarAndDialogOpenOnCancel_FocusBackOnDelete)
{
    PageHarness h(420, 760);
    const std::int64_t id = seedToday(h);
    ASSERT_TRUE(openShell(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("1 check-in")));
    Walk walk(h);
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Delete")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Delete this check-in?")));
    // Checked without polling: the bar must have taken the focus by the time its text shows, or a
    // quick Enter would go to another control.
    EXPECT_EQ(focusedName(h), QStringLiteral("Cancel")) << "the card's own bar opens on Cancel";
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForNoText(QStringLiteral("Delete this check-in?")));
    EXPECT_EQ(focusedName(h), QStringLiteral("Delete")) << "back on the card's Delete";
    walk.step("bar: Enter opens, Enter cancels");

    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Delete this check-in?")));
    walk.press(Qt::Key_Tab);
    // The bar's confirming button has the same name as the card's own Delete. Coming from Cancel
    // by one Tab is what tells them apart here.
    ASSERT_EQ(focusedName(h), QStringLiteral("Delete"));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Cancel"); }, 2000));
    const ConfirmRequest request = UiPrompts::deleteCheckInRequest();
    // The whole reading must be these four entries, so the check also fails if anything of the
    // page behind the dialog is still read.
    EXPECT_EQ(joined(heard(h)), joined({request.title, request.body, "Cancel", "Delete"}));
    walk.press(Qt::Key_Return);  // the dialog's first Enter keeps the check-in
    // The answer has to be handled before the repository is asked; otherwise the check-in could be
    // found merely because nothing had happened yet.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return UiPrompts::instance().pending() == 0; }));
    EXPECT_TRUE(runTask(HealthItemsRepository{}.fetchObservationById(id)).has_value());
    // The dialog can still be on screen after its prompt is answered, so the focus is judged only
    // once its Cancel is gone.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !UiInspector::isShown(h.find(QStringLiteral("dialogCancel"))); }));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return hasFocus(h, "deleteButton"); }, 2000))
        << "kept, the card's bar closes and its Delete has the focus again";
    walk.step("bar Delete, dialog: Enter keeps it");

    walk.press(Qt::Key_Return);
    // Looked up by object name, since the dialog has a Cancel too.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return hasFocus(h, "confirmBarCancel"); }, 2000));
    walk.press(Qt::Key_Tab);
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Cancel"); }, 2000));
    walk.press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(h), QStringLiteral("Delete"));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Nothing yet")));
    // Asks the repository as well as the page: an emptied list alone would not show that the
    // stored check-in is gone.
    EXPECT_FALSE(runTask(HealthItemsRepository{}.fetchObservationById(id)).has_value());
    // Enter opens the bar, Tab and Enter choose its Delete, Tab and Enter choose the dialog's: 1 +
    // 2 + 2 = 5.
    EXPECT_EQ(walk.step("delete: Enter, Tab, Enter, Tab, Enter"), 5);
}

// Here the recording is started by a host signal and not by a button, while a pushed page holds
// the focus. The page must give way to the overlay for eye, reader and keys, then get its focus
// back on the same control.
TEST_F(KeyboardWalkShellTest, HostStartOverAnOpenPage_PanelAndEndOnTop_EndByKeyboard_FocusBackOnThePage)
{
    PageHarness h(420, 760);
    const auto wav = makeSpokenFixture(h.dirs().root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    AudioCapture::setFileSource(*wav, 3.0);
    const std::int64_t id = seedToday(h);
    ASSERT_TRUE(openShell(h));
    auto *shell = qobject_cast<MainShellState *>(h.pageState());
    ASSERT_NE(shell, nullptr);
    // The id is a parameter and not a capture because the lambda object is a temporary. A
    // coroutine copies its parameters into its frame, while captures would die with the lambda at
    // the end of this statement.
    spawn([](std::int64_t id) -> QCoro::Task<> {
        co_await Navigator::instance().push(QStringLiteral("LogSnapshotPage"), {{"observationId", QVariant::fromValue(id)}});
    }(id),
          "test-open-snapshot");
    ASSERT_TRUE(h.waitForText(QStringLiteral("How you sounded")));
    ASSERT_TRUE(h.waitSettled());
    Walk walk(h);
    // Puts the focus on a known control that the last check expects again, and keeps these Tabs
    // out of the End step.
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Yes")));
    walk.step("a control of the open page");

    DesktopSessionBridge::startRequested().fire();
    // Nothing is pumped in between, so recording() must already be true when fire() returns.
    ASSERT_TRUE(shell->recording());
    ASSERT_TRUE(h.waitForText(QStringLiteral("Listening"), 30000));
    QQuickItem *end = h.find(QStringLiteral("endCompact"));
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(UiInspector::isShown(end));
    // Once faded in, the overlay alone is seen and read.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return !h.hasText(QStringLiteral("How you sounded")); })) << "the page shows over the overlay";
    EXPECT_FALSE(heard(h).contains(QStringLiteral("How you sounded"))) << "the page is read under the overlay";
    // Asked again after the fade, since hiding the page must not take the End button with it.
    EXPECT_TRUE(UiInspector::isShown(end));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("End"); }, 2000));
    walk.press(Qt::Key_Return);
    // No further key is sent: after End the overlay has to close by itself, and the long limit
    // leaves time for that.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !shell->recording(); }, 60000));
    EXPECT_EQ(walk.step("End"), 1);
    EXPECT_EQ(Navigator::instance().currentPage(), QStringLiteral("LogSnapshotPage"));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Yes"); })) << focusedName(h).toStdString();
}

TEST_F(KeyboardWalkShellTest, NoteSheet_TabLeavesTheField_EnterIsANewLine_CtrlEnterSaves_FocusBackOnTheCard)
{
    PageHarness h(420, 760);
    const std::int64_t id = seedToday(h);
    ASSERT_TRUE(openShell(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("1 check-in")));

    Walk walk(h);
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Add note")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    walk.step("open the note sheet");
    // The field has the focus, and says how its keys work.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Add a note"); })) << focusedName(h).toStdString();
    {
        const auto items = UiInspector::accessibleItems(h.window());
        const UiAccessibleInfo *field = focusedControl(items);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->description.contains(QStringLiteral("Ctrl+Enter saves"))) << "[" << field->description.toStdString() << "] role " << field->role.toStdString() << " name " << field->name.toStdString();
    }

    walk.type(QStringLiteral("Slept badly,"));
    walk.press(Qt::Key_Return);
    walk.type(QStringLiteral("big meeting at 2."));
    // Typed characters are not counted, so this step comes to 1, the Enter between the lines.
    walk.step("a two-line note (Enter between)");
    walk.press(Qt::Key_Tab);
    EXPECT_EQ(focusedName(h), QStringLiteral("Cancel")) << "Tab leaves the field";
    QQuickItem *field = h.find(QStringLiteral("noteField"));
    ASSERT_NE(field, nullptr);
    // Compares the whole text: a tab character let in by the field would show here, and so would
    // an Enter that added no line break.
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Slept badly,\nbig meeting at 2.")) << "Tab typed nothing";
    // Qt has a key of its own for Shift+Tab, so no modifier is passed.
    walk.press(Qt::Key_Backtab);
    walk.step("Tab out and Shift+Tab back");
    walk.press(Qt::Key_Return, Qt::ControlModifier);
    // The save ends some time after the key, so the stored check-in is fetched again on each round
    // until it carries a note.
    ASSERT_TRUE(PageHarness::pumpUntil([&] {
        const auto o = runTask(HealthItemsRepository{}.fetchObservationById(id));
        return o && o->userNote;
    }));
    EXPECT_EQ(walk.step("save (Ctrl+Enter)"), 1);
    EXPECT_EQ(runTask(HealthItemsRepository{}.fetchObservationById(id))->userNote, QStringLiteral("Slept badly,\nbig meeting at 2."));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Add note"); })) << focusedName(h).toStdString();
}

TEST_F(KeyboardWalkShellTest, Archive_OpensOnItsNewestCheckIn_EscGoesBackToItsPill)
{
    PageHarness h(420, 760);
    seedToday(h);
    ASSERT_TRUE(openShell(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("1 check-in")));
    Walk walk(h);
    ASSERT_TRUE(walk.tabTo(QStringLiteral("All")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("All recordings")));
    // Only the start of the name is compared, as the rest varies with the check-in. Just one is
    // seeded, so the first row is also the newest.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h).startsWith(QLatin1String("Open check-in ")); }, 3000))
        << "focus on " << focusedName(h).toStdString();
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(h.waitForNoText(QStringLiteral("All recordings")));
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("All"); }));
    walk.step("open the archive, Esc back");
}

TEST_F(KeyboardWalkShellTest, DeleteAccount_FromTodayThroughSettings_DialogOpensOnCancel_DeletingIsASecondStep)
{
    // Declared before the harness, deps and the counter that its lambda captures by reference are
    // destroyed after it, so the pages never outlive what they call.
    SettingsPageDeps deps = SettingsPageDeps::defaults();
    int deletions = 0;
    // Stands in for the real deletion: it counts the call and reports a network failure, which
    // lets the test check the failure message too.
    deps.services.deleteAccount = [&]() -> QCoro::Task<AccountDeletionOutcome> {
        ++deletions;
        co_return AccountDeletionOutcome::network;
    };
    SettingsPageDeps::setOverrideForTest(&deps);
    PageHarness h(420, 760);
    ASSERT_TRUE(openShell(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("You haven't checked in today")));

    // A snackbar shows above Today's tab bar and microphone; on a page without them, at the bottom.
    QQuickItem *snack = h.window()->contentItem()->findChild<QQuickItem *>(QStringLiteral("snackbar"));
    ASSERT_NE(snack, nullptr);
    // Measures from the snackbar's bottom edge to the window's, once it is fully opaque: in a
    // window 760 high, an edge at 736 gives 24. If it never gets there the result is -1, which
    // fails both checks that use it.
    const auto snackbarGap = [&h, snack] {
        if (!PageHarness::pumpUntil([snack] { return snack->opacity() == 1; })) return -1.0;
        return h.window()->height() - snack->mapToScene(QPointF(0, snack->height())).y();
    };
    UiPrompts::instance().showSnackbar(QStringLiteral("Synced."), 500);
    // The sum is 64 + 22.4 + 12 - 0.5 = 97.9, so at a height of 760 the bottom edge may lie no
    // lower than 662.1.
    EXPECT_GE(snackbarGap(), 64 + 64 * 0.35 + 12 - 0.5);
    // The same item is measured again at the end, so this message must be gone first.
    ASSERT_TRUE(PageHarness::pumpUntil([snack] { return !snack->isVisible(); }));
    Walk walk(h);
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Settings")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Cloud sync")));
    walk.step("open Settings");
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Cloud sync"); })) << focusedName(h).toStdString();

    ASSERT_TRUE(walk.tabTo(QStringLiteral("Delete account")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    walk.step("open the deletion dialog");
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Cancel"); }, 2000));
    // Read as title, text, then the answers, safe one first.
    EXPECT_EQ(joined(heard(h)), joined({SettingsPageState::kDeleteTitle, SettingsPageState::kDeleteBody, "Cancel", "Delete everything"}));

    walk.press(Qt::Key_Return);  // the first Enter keeps everything
    // The count is read only after the dialog has closed, when the answer has been given.
    ASSERT_TRUE(h.waitForNoText(SettingsPageState::kDeleteTitle));
    EXPECT_EQ(deletions, 0);
    walk.step("Enter on the opened dialog (Cancel)");
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Delete account"); })) << focusedName(h).toStdString();

    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Delete everything")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return deletions == 1; }));
    // The focus came back to Delete account, so Enter reopens the dialog at once; one Tab leads
    // from Cancel to the confirming button, and Enter makes 3.
    EXPECT_EQ(walk.step("delete: Enter, Tab, Enter"), 3);
    EXPECT_TRUE(h.waitForText(SettingsPageState::kNetworkFailure));
    // Settings has no tab bar below, so the gap drops from at least 97.9 on Today to exactly 24.
    EXPECT_DOUBLE_EQ(snackbarGap(), 24);
}
