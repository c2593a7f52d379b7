// SPDX-License-Identifier: MIT
// Width cap and tab selection of the shared chrome, in the real frame.
#include "support/page_harness.h"

#include <QFile>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {
// Puts the imports before `body`, writes the page into the harness's own temporary folder and
// returns its file URL. The file name is fixed, so a second call on one harness replaces the first
// page. `f` closes on return, which flushes the text before the caller loads it.
QString writePage(const PageHarness &h, const QString &body)
{
    const QString path = h.dirs().root() + QStringLiteral("/ChromePage.qml");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("import QtQuick\nimport QtQuick.Controls\nimport Velsa\n" + body).toUtf8());
    return QUrl::fromLocalFile(path).toString();
}
} // namespace

TEST(AdaptiveContent, CapsAtMaxWidthCentred_NarrowWindowUsesItsWidth)
{
    struct Case {
        int windowWidth;
        double expectedWidth, expectedX;
    };
    // One window is below the cap and one above it: 420 is filled from x = 0, while 1000 leaves
    // 1000 - 680 = 320 over, half of it on the left, so x = 160.
    for (const Case c : {Case{420, 420, 0}, Case{1000, 680, 160}}) {
        PageHarness h(c.windowWidth, 600);
        ASSERT_TRUE(h.load(writePage(h, QStringLiteral(
                                            "Page { AdaptiveContent { anchors.fill: parent; maxWidth: 680\n"
                                            "  Rectangle { objectName: \"body\"; anchors.fill: parent } } }"))));
        QQuickItem *body = h.find(QStringLiteral("body"));
        ASSERT_TRUE(body);
        // The rectangle fills its parent, so its own x says nothing about centring; mapping it to
        // the scene gives the position within the window.
        const QRectF r = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
        EXPECT_DOUBLE_EQ(r.width(), c.expectedWidth) << c.windowWidth;
        EXPECT_DOUBLE_EQ(r.x(), c.expectedX) << c.windowWidth;
    }
}

TEST(BottomTabBar, SelectionFollowsCurrentTab_InsightSelectsNeither_TapsReportTheirTab)
{
    PageHarness h;
    ASSERT_TRUE(h.load(writePage(h, QStringLiteral(
                                        "Page { id: p; property string tab: \"home\"; property string tapped: \"\"; property int mics: 0\n"
                                        "  BottomTabBar { anchors.bottom: parent.bottom; width: parent.width; currentTab: p.tab\n"
                                        "    onTabSelected: (t) => p.tapped = t; onMicTapped: p.mics++ } }"))));
    QQuickItem *page = h.page();
    QQuickItem *today = h.find(QStringLiteral("tabToday"));
    QQuickItem *resets = h.find(QStringLiteral("tabResets"));
    ASSERT_TRUE(today && resets);
    const struct {
        const char *tab;
        bool today, resets;
    } cases[] = {{"home", true, false}, {"resets", false, true}, {"insight", false, false}};
    for (const auto &c : cases) {
        // Writing the page's property drives the bar through its `currentTab: p.tab` binding, so
        // the buttons are read after a change like one made by a real page.
        page->setProperty("tab", QString::fromLatin1(c.tab));
        EXPECT_EQ(today->property("selected").toBool(), c.today) << c.tab;
        EXPECT_EQ(resets->property("selected").toBool(), c.resets) << c.tab;
    }
    // The handlers only record the signal and leave `tab` at "insight", so what is checked is the
    // reported key, not a change of selection. The label and the key differ for one tab: "Today"
    // reports "home".
    ASSERT_TRUE(h.click(QStringLiteral("Resets")));
    EXPECT_EQ(page->property("tapped").toString(), QStringLiteral("resets"));
    ASSERT_TRUE(h.click(QStringLiteral("Today")));
    EXPECT_EQ(page->property("tapped").toString(), QStringLiteral("home"));
    ASSERT_TRUE(h.click(QStringLiteral("micButton")));
    EXPECT_EQ(page->property("mics").toInt(), 1);
}
