// SPDX-License-Identifier: MIT
// The dashboard page as QML builds it, in a Material window (offscreen): which blocks show for a
// state, that taps reach the state, and that canvases lay out again only when their painter or
// size asks for it.
#include "insights/dashboard/dashboard_test_support.h"
#include "data/log_change_bus.h"
#include "insights/charts/dash_canvas.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
// Delegates are visual children only: walk the item tree.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

class DashboardViewTest : public ::testing::Test
{
protected:
    PinnedDashNow pin;
    ManualLoads loads;
    LogChangeBus bus;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("bus"), QVariant::fromValue<QObject *>(&bus)}});
        engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa
ApplicationWindow {
    id: root
    required property QtObject bus
    width: 420; height: 3200; visible: true
    Material.theme: Material.Light
    DashboardPage { objectName: "page"; anchors.fill: parent; bus: root.bus }
}
)");
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_TRUE(window);
    }

    template<typename T = QQuickItem>
    T *item(const char *name) { return window->findChild<T *>(QString::fromLatin1(name)); }
    bool shown(const char *name)
    {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    DashboardPageState *state() { return item("page")->property("pageState").value<DashboardPageState *>(); }
    static bool settle(const std::function<bool()> &until) { return QTest::qWaitFor(until, 5000); }
};

TEST_F(DashboardViewTest, SpinnerThenEmptyCardOnly)
{
    EXPECT_TRUE(shown("loadingIndicator"));
    EXPECT_FALSE(shown("dashboardList"));
    loads.finish(0, DashboardSource{});
    ASSERT_TRUE(settle([&] { return shown("dashboardList"); }));
    EXPECT_FALSE(shown("loadingIndicator"));
    EXPECT_TRUE(shown("emptyCard"));
    EXPECT_FALSE(shown("sections"));
    EXPECT_EQ(item("headerLine")->property("text").toString(), QStringLiteral("No scored check-ins yet."));
}

TEST_F(DashboardViewTest, SectionsShow_TapsReachState_CanvasesLayOutOnlyWhenAsked)
{
    std::vector<GivenDay> days;
    for (int d = 0; d < 24; ++d) days.push_back({d, {{"stress", 50.0 + (d % 3) * 4}, {"confidence", 60.0 - (d % 4) * 3}}, 4});
    loads.finish(0, givenDashboard(days));
    ASSERT_TRUE(settle([&] { return shown("sections"); }));
    EXPECT_FALSE(shown("emptyCard"));
    EXPECT_TRUE(shown("zoneChart"));
    EXPECT_TRUE(shown("matrixChart"));
    auto *zone = item<DashCanvas>("zoneChart");
    auto *matrix = item<DashCanvas>("matrixChart");
    ASSERT_TRUE(settle([&] { return zone->layoutCount() >= 1 && matrix->layoutCount() >= 1; }));
    EXPECT_EQ(matrix->height(), DashboardPageState().matrixHeightFor(matrix->width()));
    EXPECT_FALSE(zone->displayList().ops.empty());

    const int zoneLayouts = zone->layoutCount(), matrixLayouts = matrix->layoutCount();
    // A chip of another section rebuilds the page: the zone painter has the same rows and
    // selection, so it keeps its list; so does the matrix.
    QTest::mouseClick(window, Qt::LeftButton, {}, findItem(item("hourChips"), QStringLiteral("hourChips.energy"))->mapToScene(QPointF(10, 10)).toPoint());
    ASSERT_TRUE(settle([&] { return state()->hourKey() == QStringLiteral("energy"); }));
    QTest::qWait(0);
    EXPECT_EQ(zone->layoutCount(), zoneLayouts);
    EXPECT_EQ(matrix->layoutCount(), matrixLayouts);

    // The zone's 7-day segment changes its selection: it lays out again.
    QQuickItem *seven = findItem(item("zoneRange"), QStringLiteral("zoneRange.7"));
    QTest::mouseClick(window, Qt::LeftButton, {}, seven->mapToScene(QPointF(5, 5)).toPoint());
    ASSERT_TRUE(settle([&] { return zone->layoutCount() > zoneLayouts; }));
    EXPECT_EQ(state()->zoneRange(), 7);

    // Resizing lays out again.
    window->setWidth(380);
    ASSERT_TRUE(settle([&] { return matrix->layoutCount() > matrixLayouts; }));
}

// What assistive technology hears: each chart by its one-sentence summary, the dials'
// sparklines too; the focus starts on the back pill; a focused chip at the row's end scrolls
// wholly into view.
TEST_F(DashboardViewTest, ChartsAreHeardByTheirSummaries_AFocusedChipScrollsIntoView)
{
    std::vector<GivenDay> days;
    for (int d = 0; d < 24; ++d)
        days.push_back({d, {{"stress", 50.0 + (d % 3) * 4}, {"confidence", 60.0 - (d % 4) * 3}, {"breathing", 55.0 + (d % 5)}}, 4});
    loads.finish(0, givenDashboard(days));
    ASSERT_TRUE(settle([&] { return shown("sections"); }));
    EXPECT_TRUE(item("backPill")->hasActiveFocus());

    const struct {
        const char *chart;
        QString summary;
    } charts[] = {{"zoneChart", state()->zoneSummary()}, {"hourChart", state()->hourSummary()}, {"matrixChart", state()->matrixSummary()}};
    for (const auto &c : charts) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item(c.chart));
        ASSERT_NE(a, nullptr) << c.chart;
        EXPECT_EQ(a->role(), QAccessible::Chart) << c.chart;
        EXPECT_FALSE(c.summary.isEmpty()) << c.chart;
        EXPECT_EQ(a->text(QAccessible::Name), c.summary) << c.chart;
    }
    EXPECT_TRUE(state()->zoneSummary().startsWith(QStringLiteral("Stress, one dot per day over the 30 days to Mar 24: latest ")))
        << state()->zoneSummary().toStdString();
    const QVariantMap stressDial = state()->dials().front().toMap();
    EXPECT_TRUE(stressDial.value("sparkSummary").toString().startsWith(QStringLiteral("Stress over the last 10 days with readings:")));

    // The row is wider than the window: its last chip starts cut off.
    window->setWidth(360);
    auto *chips = item<QQuickItem>("zoneChips");
    ASSERT_NE(chips, nullptr);
    QQuickItem *last = nullptr;
    ASSERT_TRUE(settle([&] { return (last = findItem(chips, QStringLiteral("zoneChips.breathing"))) != nullptr; }));
    auto right = [&] { return last->mapToItem(chips, QPointF(last->width(), 0)).x(); };
    ASSERT_TRUE(settle([&] { return chips->width() < 360; }));
    ASSERT_GT(right(), chips->width()) << "the fixture must overflow the row";
    last->childItems().constLast()->forceActiveFocus(); // its press area, as Tab gives it
    ASSERT_TRUE(settle([&] { return right() <= chips->width(); }));
    EXPECT_GE(last->mapToItem(chips, QPointF(0, 0)).x(), 0);
}
} // namespace
