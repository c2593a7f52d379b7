// SPDX-License-Identifier: MIT
// Where the focus goes when a layer opens and closes, on a small scene: the opened layer's
// target takes it (also when it comes late, unless the user moved on), the next target takes
// it when the focused control hides, it goes back to the opener at the close, a dialog open
// above keeps it (also when the layer hides and shows again meanwhile), and a reloaded row
// keeps it.
#include "ui/focus_on_open.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
const char *kScene = R"(
import QtQuick
import QtQuick.Controls
import Velsa
Item {
    width: 400; height: 400
    property bool layerOpen: false
    property bool layerHidden: false
    property bool targetReady: true
    property bool secondPhase: false
    property var rows: [1, 2]
    KeyboardFocus {}
    property alias dialog: dialog
    Button { objectName: "opener"; text: "Open" }
    Popup {
        id: dialog
        modal: true; focus: true; width: 100; height: 60
        Button { objectName: "dialogButton"; text: "OK"; focus: true }
    }
    Loader {
        y: 50; width: 400; height: 150
        visible: !layerHidden
        active: layerOpen
        sourceComponent: FocusScope {
            objectName: "layer"
            FocusOnOpen.target: !targetReady ? null : secondPhase ? next : main
            Button { objectName: "other"; text: "Other" }
            Button { id: main; objectName: "main"; text: "Main"; x: 100; visible: !secondPhase }
            Button { id: next; objectName: "next"; text: "Next"; x: 200; visible: secondPhase }
        }
    }
    Column {
        y: 250
        Repeater {
            model: rows
            Item {
                required property var modelData
                readonly property string focusKey: "row" + modelData
                width: 300; height: 40
                Button { objectName: "rowAction"; text: "Row " + parent.modelData }
            }
        }
    }
}
)";

class FocusOnOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(view->engine());
        component.setData(kScene, QUrl(QStringLiteral("qrc:/focus_on_open_test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        view->setContent(QUrl(), &component, component.create());
        view->show();
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        item("opener")->forceActiveFocus(Qt::TabFocusReason);
    }
    QQuickItem *root() const { return view->rootObject(); }
    QQuickItem *item(const char *name) const
    {
        for (auto *found : root()->findChildren<QQuickItem *>(QLatin1String(name)))
            if (found->isVisible()) return found;
        return nullptr;
    }
    QString focused() const
    {
        QQuickItem *f = view->activeFocusItem();
        return f && f->activeFocusOnTab() ? f->objectName() : QString();
    }
    bool focusBecomes(const char *name) const
    {
        return QTest::qWaitFor([&] { return focused() == QLatin1String(name); }, 2000);
    }
    void set(const char *property, const QVariant &value) { root()->setProperty(property, value); }

    std::unique_ptr<QQuickView> view;
};
} // namespace

TEST_F(FocusOnOpenTest, Open_TargetTakesTheFocus_CloseGivesItBackToTheOpener)
{
    set("layerOpen", true);
    EXPECT_TRUE(focusBecomes("main"));
    set("layerOpen", false);
    EXPECT_TRUE(focusBecomes("opener"));
}

TEST_F(FocusOnOpenTest, LateTarget_TakesTheFocusUnlessTheUserMovedItMeanwhile)
{
    set("targetReady", false);
    set("layerOpen", true);
    QTest::qWait(20);
    set("targetReady", true);
    EXPECT_TRUE(focusBecomes("main")) << "nobody moved the focus: the late target takes it";

    set("layerOpen", false);
    ASSERT_TRUE(focusBecomes("opener"));
    set("targetReady", false);
    set("layerOpen", true);
    QTest::qWait(20);
    item("other")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view.get(), Qt::Key_Shift);  // the user is at the keys
    set("targetReady", true);
    QTest::qWait(50);
    EXPECT_EQ(focused(), QStringLiteral("other")) << "a focus placed inside the layer stays";
}

TEST_F(FocusOnOpenTest, FocusedControlHides_TheNewTargetTakesTheFocus_ButNotFromALayerAbove)
{
    set("layerOpen", true);
    ASSERT_TRUE(focusBecomes("main"));
    set("secondPhase", true);  // "main" hides, "next" is the target now
    EXPECT_TRUE(focusBecomes("next"));

    // A control outside the layer takes the focus: the layer does not take it back.
    item("opener")->forceActiveFocus(Qt::TabFocusReason);
    set("secondPhase", false);
    QTest::qWait(50);
    EXPECT_EQ(focused(), QStringLiteral("opener"));
}

TEST_F(FocusOnOpenTest, RowRebuilt_ItsControlKeepsTheFocus)
{
    QPointer<QQuickItem> second;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *i) {
        if (i->objectName() == QLatin1String("rowAction") && i->property("text").toString() == QLatin1String("Row 2")) second = i;
        for (QQuickItem *c : i->childItems()) find(c);
    };
    find(root());
    ASSERT_NE(second, nullptr);
    second->forceActiveFocus(Qt::TabFocusReason);
    set("rows", QVariantList{3, 2, 1});  // the list reloads: every row is made anew
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull() && focused() == QLatin1String("rowAction"); }, 2000));
    EXPECT_EQ(view->activeFocusItem()->property("text").toString(), QStringLiteral("Row 2"));
}

TEST_F(FocusOnOpenTest, LayerOpensUnderAnOpenDialog_TheDialogKeepsTheFocus_TheTargetGetsItAfter)
{
    QObject *dialog = root()->property("dialog").value<QObject *>();
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(focusBecomes("dialogButton"));
    set("layerOpen", true);
    QTest::qWait(50);
    EXPECT_EQ(focused(), QStringLiteral("dialogButton")) << "Enter still answers the dialog";
    QMetaObject::invokeMethod(dialog, "close");
    EXPECT_TRUE(focusBecomes("main")) << "focus on " << focused().toStdString();
}

TEST_F(FocusOnOpenTest, LayerOpensUnderADialogAndHidesAMoment_TheTargetStillGetsTheFocusAfter)
{
    QObject *dialog = root()->property("dialog").value<QObject *>();
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(focusBecomes("dialogButton"));
    set("layerOpen", true);
    QTest::qWait(50);
    set("layerHidden", true);  // what holds it hides, as a page under the dialog's still image does
    QTest::qWait(50);
    QTest::keyClick(view.get(), Qt::Key_Shift);  // the user is at the keys
    QMetaObject::invokeMethod(dialog, "close");
    set("layerHidden", false);
    EXPECT_TRUE(focusBecomes("main")) << "focus on " << focused().toStdString();
}
