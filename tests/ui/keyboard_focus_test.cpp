// SPDX-License-Identifier: MIT
// The window's keyboard conventions on a small scene: Enter and Return press the focused button
// as Space does and nothing else; Esc reaches the frame only when no popup took it; Tab scrolls
// the focused control into view and places the ring, which a mouse press hides.
#include "ui/keyboard_focus.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {
// Drives a live KeyboardFocus in a QQuickView with QTest key and mouse events and reads the
// outcome from two places: the scene's own properties (click counts, text, contentY) and the
// object's ringItem(), ringRect() and escapePressed signal. The fixture builds a new scene for
// each test, so focus, scroll offset and counts start fresh. Tests place the starting focus from
// code, which by itself brings up no ring; a key event afterwards puts the keyboard in the lead.
// What settles on a later frame is polled with qWaitFor, the rest is read right after the event.
const char *kScene = R"(
import QtQuick
import QtQuick.Controls
import Velsa
Item {
    width: 300; height: 200
    property int clicks: 0
    property int otherClicks: 0
    property alias keys: keys
    property alias popup: popup
    KeyboardFocus { id: keys }
    Flickable {
        objectName: "scroll"
        anchors.fill: parent
        contentHeight: 1200
        Button { objectName: "first"; y: 10; text: "First"; onClicked: clicks++ }
        TextField { objectName: "field"; y: 60; width: 200 }
        TextArea { objectName: "area"; y: 110; width: 200; height: 60 }
        Button { objectName: "far"; y: 1000; text: "Far"; onClicked: otherClicks++ }
        Flickable {
            objectName: "row"
            y: 1100; width: 200; height: 60
            contentWidth: 900
            flickableDirection: Flickable.HorizontalFlick
            Button { objectName: "right"; x: 800; width: 80; text: "Right" }
        }
        Column {  // a control that shows with a block above it, placed on the next layout pass
            y: 200
            Rectangle { id: block; visible: false; width: 10; height: 700 }
            Button { id: revealed; objectName: "revealed"; visible: block.visible; text: "Revealed" }
        }
    }
    function reveal() { block.visible = true; revealed.forceActiveFocus(Qt.TabFocusReason); }
    Popup { id: popup; modal: true; focus: true; closePolicy: Popup.CloseOnEscape; width: 100; height: 100 }
}
)";

class KeyboardFocusTest : public ::testing::Test
{
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests use the root and
    // `keys` without checking them again.
    void SetUp() override
    {
        view = std::make_unique<QQuickView>();
        // Has to precede setData(), which resolves the scene's imports as it compiles.
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(view->engine());
        component.setData(kScene, QUrl(QStringLiteral("qrc:/keyboard_focus_test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        view->setContent(QUrl(), &component, component.create());
        // isReady() speaks for the compilation alone; creating the object can still fail and leave
        // no root.
        ASSERT_NE(view->rootObject(), nullptr);
        view->show();
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        keys = qobject_cast<KeyboardFocus *>(root()->property("keys").value<QObject *>());
        ASSERT_NE(keys, nullptr);
    }
    QQuickItem *root() const { return view->rootObject(); }
    // Searches the whole object tree by objectName, hidden items included, and gives null when
    // nothing matches.
    QQuickItem *item(const char *name) const { return root()->findChild<QQuickItem *>(QLatin1String(name)); }
    int clicks() const { return root()->property("clicks").toInt(); }

    std::unique_ptr<QQuickView> view;
    // Borrowed from the scene: it dies with `view`.
    KeyboardFocus *keys = nullptr;
};
} // namespace

TEST_F(KeyboardFocusTest, EnterReturnAndSpacePressTheFocusedButtonOnce_NotATextField)
{
    struct Case {
        const char *focus;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int clicks;
    };
    // The keypad's Enter arrives with KeypadModifier and still counts as a plain press, while
    // Ctrl+Return does not. The last row has the focus in the text field, where Return must leave
    // the button's count at 0.
    const Case cases[] = {
        {"first", Qt::Key_Return, Qt::NoModifier, 1},
        {"first", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"first", Qt::Key_Space, Qt::NoModifier, 1},
        {"first", Qt::Key_Return, Qt::ControlModifier, 0},
        {"field", Qt::Key_Return, Qt::NoModifier, 0},
    };
    for (const Case &c : cases) {
        // Zeroed per case, so the expected number is a total and not a difference.
        root()->setProperty("clicks", 0);
        item(c.focus)->forceActiveFocus(Qt::TabFocusReason);
        // keyClick sends the press and the release, so a button that clicks on release has done so
        // before the count is read.
        QTest::keyClick(view.get(), c.key, c.mods);
        EXPECT_EQ(clicks(), c.clicks) << c.focus << " key " << c.key;
    }
    // Held down, Enter presses once: the repeats are swallowed.
    root()->setProperty("clicks", 0);
    item("first")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyPress(view.get(), Qt::Key_Return);
    // The last argument marks the event as an auto-repeat, which a plain keyPress would not do. It
    // goes between press and release, as from a key held down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QCoreApplication::sendEvent(view.get(), &repeat);
    QTest::keyRelease(view.get(), Qt::Key_Return);
    EXPECT_EQ(clicks(), 1);
}

TEST_F(KeyboardFocusTest, TabAndBacktab_LeaveAMultiLineField_WhichTypesNoTab)
{
    QQuickItem *area = item("area");
    area->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view.get(), Qt::Key_Tab);
    EXPECT_TRUE(item("far")->hasActiveFocus());
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends that pair.
    QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(area->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(item("field")->hasActiveFocus());
    // A TextArea left to itself types a tab character, so the empty text shows that none of the
    // three keys got through to it.
    EXPECT_EQ(area->property("text").toString(), QString());
    // Return still starts a new line there.
    area->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(area->property("text").toString(), QStringLiteral("\n"));
}

TEST_F(KeyboardFocusTest, Esc_ReachesTheFrameOnlyWhenNoPopupTookIt)
{
    // The spy counts from here to the end of the test, so the second check expects 1 again: the
    // first Esc alone.
    QSignalSpy escapes(keys, &KeyboardFocus::escapePressed);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(escapes.count(), 1);

    QObject *popup = root()->property("popup").value<QObject *>();
    QMetaObject::invokeMethod(popup, "open");
    // `opened` turns true once the popup has finished opening, so the Esc below meets it fully
    // open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }));
    EXPECT_EQ(escapes.count(), 1) << "the popup closed on Esc; the frame heard nothing";
}

TEST_F(KeyboardFocusTest, Tab_ScrollsTheControlIntoViewAndRingsIt_AMousePressHidesTheRing)
{
    QQuickItem *scroll = item("scroll");
    // Even with TabFocusReason this is a call and no key event, which is why the ring stays away.
    item("area")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(keys->ringItem(), nullptr) << "focus the keyboard did not move shows no ring";

    QTest::keyClick(view.get(), Qt::Key_Tab);
    QQuickItem *far = item("far");
    ASSERT_TRUE(far->hasActiveFocus());
    EXPECT_EQ(keys->ringItem(), far);
    // Read without waiting: the scroll must be done by the time the key event returns.
    const double y = scroll->property("contentY").toDouble();
    // The button sits at 1000 in the content, so 1000 - contentY is its top inside the 200 px high
    // view; at contentY 900 that would be 100. Half a pixel is allowed for rounding.
    EXPECT_GE(1000 - y, KeyboardFocus::kScrollMarginPx - 0.5) << "top of the control shows";
    EXPECT_LE(1000 + far->height() - y, scroll->height() - KeyboardFocus::kScrollMarginPx + 0.5) << "its bottom too";
    // Taken after the scroll, since scrolling moves the button in the scene. The ring may catch up
    // a little later, hence the wait.
    const QRectF scene = far->mapRectToScene(QRectF(0, 0, far->width(), far->height()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->ringRect() == scene; }));

    // A control at the far end of a sideways list scrolls across into view, ring included.
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QQuickItem *row = item("row");
    ASSERT_TRUE(item("right")->hasActiveFocus());
    // The button spans 800 to 880 in a list 200 wide, so the two checks together hold contentX
    // between about 680 and 800.
    const double x = row->property("contentX").toDouble();
    EXPECT_GE(800 - x, 0.0);
    EXPECT_LE(880 - x, row->width() + 0.5) << "its right end shows";

    QTest::keyClick(view.get(), Qt::Key_Tab);  // wraps to the first button, at the top
    ASSERT_TRUE(item("first")->hasActiveFocus());
    EXPECT_LE(scroll->property("contentY").toDouble(), 0.5);

    // Scrolled out of sight (the wheel, not the keyboard), the control keeps the focus but no
    // ring is drawn over what now shows in its place; half in sight, the ring hugs the half.
    scroll->setProperty("contentY", 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->ringRect().isEmpty(); }));
    EXPECT_TRUE(item("first")->hasActiveFocus());
    const double half = 10 + item("first")->height() / 2;
    // Puts the view's top edge through the button's middle. With a height of 40, contentY is 10 +
    // 20 = 30 and the lower 20 px show, so the ring starts at 0 and is 20 high.
    scroll->setProperty("contentY", half);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keys->ringRect().isEmpty(); }));
    EXPECT_DOUBLE_EQ(keys->ringRect().top(), 0);
    EXPECT_DOUBLE_EQ(keys->ringRect().height(), item("first")->height() / 2);

    // x 250 lies to the right of the 200 px wide fields, on bare content, so the press itself
    // hides the ring and no control is clicked.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    EXPECT_EQ(keys->ringItem(), nullptr);

    // Focus placed while the mouse leads (a screen opening on its main action) stays out of
    // view, ring hidden, until a key is pressed: any key brings it in.
    const double before = scroll->property("contentY").toDouble();
    far->forceActiveFocus(Qt::OtherFocusReason);
    QTest::qWait(50);  // a few frames: nothing scrolls it in meanwhile
    EXPECT_DOUBLE_EQ(scroll->property("contentY").toDouble(), before);
    EXPECT_EQ(keys->ringItem(), nullptr);
    // Down does not move the focus here; it is enough to hand the lead back to the keyboard, and
    // ring and scroll must follow at once.
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(keys->ringItem(), far);
    EXPECT_GE(1000 - scroll->property("contentY").toDouble(), KeyboardFocus::kScrollMarginPx - 0.5);
}

TEST_F(KeyboardFocusTest, FocusOnAControlThatJustShowed_ScrolledIntoViewWhereItsLayoutPutsIt)
{
    QQuickItem *scroll = item("scroll");
    item("first")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view.get(), Qt::Key_Tab);  // the keyboard leads
    // The button gets the focus inside this call, before the Column has placed it below the 700 px
    // block. A scroll worked out at that moment would aim at 200 and not at 900.
    QMetaObject::invokeMethod(root(), "reveal");
    QQuickItem *revealed = item("revealed");
    ASSERT_TRUE(revealed->hasActiveFocus());
    // y() > 600 proves that the layout has run, so a scroll to the old place cannot pass. The 200
    // is the Column's own offset: with y at 700 and contentY at 800, the top is at 100.
    const auto inView = [&] {
        const double top = 200 + revealed->y() - scroll->property("contentY").toDouble();
        return revealed->y() > 600 && top >= 0 && top + revealed->height() <= scroll->height();
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, 2000)) << "at " << revealed->y() << ", contentY " << scroll->property("contentY").toDouble();
}
