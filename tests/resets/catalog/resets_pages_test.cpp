// SPDX-License-Identifier: MIT
#include "resets/player/reset_player_state.h"
#include "resets/player/reset_voice.h"
#include "resets/catalog/resets_page_state.h"
#include "support/page_harness.h"
#include "support/silent_resets_fixture.h"
#include "ui/navigator.h"

#include <QAccessible>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {
// Loads the real ResetsPage in a PageHarness, acts on it through clicks, properties or the
// accessibility interface, and checks what is shown, what is announced and which page is on top.
// After a navigation, page() and pageState() refer to the new top page, so the tests wait for its
// type and for the harness to settle before they touch it. The last two tests follow a reset from
// its row to its end: the grounding one by taps, the timed one by moving the fixture's ticker.
// Both listen to the handoff signal on the state of the first page, which stays alive underneath.
class ResetsPagesTest : public SilentResetsTest
{
protected:
    // An item that was never created and one that is hidden both count as not shown. isVisible()
    // also takes hidden parents into account.
    static bool shown(PageHarness &h, const QString &name)
    {
        QQuickItem *item = h.find(name);
        return item && item->isVisible();
    }
    // Gives an empty string when the item has no accessible interface, so the comparison fails
    // with a readable message instead of a null access.
    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
        return a ? a->text(QAccessible::Name) : QString();
    }
    // The class name of a QML type can carry a generated suffix, so callers compare with
    // startsWith and not for equality.
    static QString pageType(PageHarness &h) { return QString::fromLatin1(h.page()->metaObject()->className()); }
};

// One goal filter and all that may be visible under it; a section or row that is not listed must
// be hidden. An empty chip means no filter.
struct FilterCase {
    const char *chip;
    QStringList sections;
    QStringList rows;
};
} // namespace

TEST_F(ResetsPagesTest, FiltersShowTheirSectionsAndRows)
{
    PageHarness h(420, 2000);
    ASSERT_TRUE(h.load(QStringLiteral("ResetsPage")));
    const QStringList everyRow = {"sigh", "box", "coh", "ext", "pmr", "ground", "ori", "tap", "nsdr", "exc", "val"};
    const std::vector<FilterCase> cases = {
        {"", {"Breathe", "Body & mind", "Voice"}, everyRow},
        {"focus", {"Breathe"}, {"box", "coh"}},
        {"sleep", {"Breathe", "Body & mind"}, {"ext", "pmr", "nsdr"}},
        {"confidence", {"Voice"}, {"exc", "val"}},
        {"calm", {"Breathe", "Body & mind", "Voice"}, {"sigh", "box", "coh", "ext", "pmr", "ground", "ori", "tap", "nsdr", "val"}},
    };
    for (const FilterCase &c : cases) {
        // Sets the goal directly on the state; a real tap on a chip is covered by the grounding
        // test.
        h.pageState()->setProperty("goal", QString::fromLatin1(c.chip));
        QStringList wrong;
        // Polled until it holds. The list is rebuilt on each call, so a failure prints only the
        // mismatches of the last attempt.
        const auto matches = [&] {
            wrong.clear();
            // Compares presence with expectation, so a missing title and an extra one are both
            // caught.
            for (const char *title : {"Breathe", "Body & mind", "Voice"})
                if (h.hasText(QString::fromUtf8(title)) != c.sections.contains(QString::fromUtf8(title)))
                    wrong.append(QString::fromUtf8(title));
            // Goes over all eleven ids and not just the expected ones: for sleep, three rows must
            // show and the other eight must not.
            for (const QString &id : everyRow)
                if (shown(h, QStringLiteral("resetRow_") + id) != c.rows.contains(id)) wrong.append(id);
            return wrong.isEmpty();
        };
        EXPECT_TRUE(PageHarness::pumpUntil(matches, 5000)) << c.chip << ": " << wrong.join(u',').toStdString();
    }
}

TEST_F(ResetsPagesTest, RowsSpeakTheirNamesAndLockedRowsTakeNoTaps)
{
    PageHarness h(420, 2000);
    ASSERT_TRUE(h.load(QStringLiteral("ResetsPage")));
    EXPECT_EQ(accessibleName(h.find(QStringLiteral("resetRow_sigh"))), QStringLiteral("Physiological sigh. 1:30, fastest reset."));
    QQuickItem *locked = h.find(QStringLiteral("resetRow_val"));
    EXPECT_EQ(accessibleName(locked), QStringLiteral("Speak your values. Coming soon."));
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_DOUBLE_EQ(locked->opacity(), 0.45);
    // SOS after the goal tags.
    const QVariantList breathe = h.pageState()->property("sections").toList()[0].toMap()[QStringLiteral("rows")].toList();
    const QVariantList tags = breathe[0].toMap()[QStringLiteral("tags")].toList();
    // Stops the test here if the count is off, since the next line reads index 1.
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[1].toMap()[QStringLiteral("label")], QStringLiteral("SOS"));

    // The click has to be delivered even though the row is disabled; it is the depth below that
    // shows it opened nothing.
    ASSERT_TRUE(h.click(QStringLiteral("resetRow_val")));
    QCoreApplication::processEvents();
    // Lets a page transition finish first, so a page that did open would be counted. Depth 1 is
    // the resets page alone.
    EXPECT_TRUE(h.waitSettled());
    EXPECT_EQ(Navigator::instance().depth(), 1);
}

// What a screen reader is told: an available row is an enabled button with a press action; a
// locked row is a disabled element that offers no action, and pressing it anyway opens nothing.
TEST_F(ResetsPagesTest, LockedRowsAreAnnouncedDisabledAndOfferNoAction)
{
    PageHarness h(420, 2000);
    ASSERT_TRUE(h.load(QStringLiteral("ResetsPage")));
    struct Case {
        const char *row;
        bool locked;
    };
    const Case cases[] = {{"sigh", false}, {"ground", false}, {"exc", true}, {"val", true}};
    for (const Case &c : cases) {
        QQuickItem *item = h.find(QStringLiteral("resetRow_") + QLatin1String(c.row));
        ASSERT_NE(item, nullptr) << c.row;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(a, nullptr) << c.row;
        EXPECT_EQ(bool(a->state().disabled), c.locked) << c.row;
        QAccessibleActionInterface *actions = a->actionInterface();
        // A row without an action interface counts as offering no actions, which is a valid result
        // for a locked row.
        const QStringList names = actions ? actions->actionNames() : QStringList();
        if (c.locked) {
            EXPECT_TRUE(names.isEmpty()) << c.row << ": " << names.join(u',').toStdString();
            if (actions) actions->doAction(QAccessibleActionInterface::pressAction());
            QCoreApplication::processEvents();
            EXPECT_TRUE(h.waitSettled());
            EXPECT_EQ(Navigator::instance().depth(), 1) << c.row;
        } else {
            EXPECT_EQ(a->role(), QAccessible::Button) << c.row;
            EXPECT_TRUE(names.contains(QAccessibleActionInterface::pressAction())) << c.row;
        }
    }
}

TEST_F(ResetsPagesTest, GroundingRowOpensItsPageAndClosingStartsNothing)
{
    PageHarness h(420, 900);
    ASSERT_TRUE(h.load(QStringLiteral("ResetsPage")));
    auto *resets = qobject_cast<ResetsPageState *>(h.pageState());
    int handoffs = 0;
    QObject::connect(resets, &ResetsPageState::handoff, [&] { ++handoffs; });
    ASSERT_TRUE(h.click(QStringLiteral("chipCalm")));
    // The excited row is not part of calm, so its disappearance shows that the filter has taken
    // effect.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !shown(h, QStringLiteral("resetRow_exc")); }));
    ASSERT_TRUE(h.click(QStringLiteral("resetRow_ground")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return pageType(h).startsWith(QStringLiteral("ResetGroundingPage")) && h.waitSettled(); }));
    ASSERT_TRUE(h.click(QStringLiteral("Begin")));
    // All fifteen taps are needed; the closing text appears only when the last sense is complete.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(h.click(QStringLiteral("groundingTapArea")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Back in the room.")));
    // Leaves a finished reset by the other button, not the check-in, so no handoff may reach the
    // tab.
    ASSERT_TRUE(h.click(QStringLiteral("resetBackToResets")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return pageType(h).startsWith(QStringLiteral("ResetsPage")) && h.waitSettled(); }));
    EXPECT_EQ(handoffs, 0);
    EXPECT_EQ(resets->goal(), QStringLiteral("calm")) << "the filter survives a reset";
}

TEST_F(ResetsPagesTest, AFinishedTimedResetHandsOverToTheTab)
{
    PageHarness h(420, 900);
    ASSERT_TRUE(h.load(QStringLiteral("ResetsPage")));
    auto *resets = qobject_cast<ResetsPageState *>(h.pageState());
    // Empty until the signal arrives, which gives pumpUntil a condition to wait for.
    std::optional<ResetHandoff> handoff;
    QObject::connect(resets, &ResetsPageState::handoff, [&](const ResetHandoff &x) { handoff = x; });
    ASSERT_TRUE(h.click(QStringLiteral("resetRow_box")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return pageType(h).startsWith(QStringLiteral("ResetPlayerPage")) && h.waitSettled(); }));
    // The player page is now on top, so this state is a different object from resets.
    auto *player = qobject_cast<ResetPlayerState *>(h.pageState());
    ASSERT_TRUE(player);
    EXPECT_TRUE(h.hasText(QStringLiteral("BOX BREATHING · 4-4-4-4")));
    ASSERT_TRUE(h.click(QStringLiteral("Begin")));
    ASSERT_TRUE(ticker && ticker->running());
    // Five seconds is still within the six-second intro of the box exercise; the button must
    // already read Stop.
    ticker->tick(std::chrono::seconds(5));
    EXPECT_TRUE(h.waitForText(QStringLiteral("Stop")));
    // Time since Begin, not a further step: 102 s becomes 102,001,000 µs, one millisecond past the
    // end.
    ticker->tick(std::chrono::microseconds(qint64(player->runner()->total() * 1e6) + 1000));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Tell me how you feel now")));
    ASSERT_TRUE(h.click(QStringLiteral("resetCheckIn")));
    // The handoff comes through a signal after the player page has popped, so it cannot be read
    // straight after the click.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return handoff.has_value(); }));
    EXPECT_EQ(handoff->exerciseId, QStringLiteral("box"));
}
