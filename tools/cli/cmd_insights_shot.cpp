// SPDX-License-Identifier: MIT
// velsa-cli insights-shot OUT.png [--zone-range 7|30] [--size WxH] [--scroll Y]
// Opens the dashboard page on the app's data in a Material window, waits for its content and
// saves a screenshot of the whole window (run under xvfb-run for the full Material look).
// Prints {"path", "msToContent", "texts": [...]} with the page's visible texts in tree order.
#include "cli.h"

#include "insights/dashboard/dashboard_page_state.h"
#include "data/log_change_bus.h"
#include "insights/charts/dash_canvas.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QCoroTimer>

#include <chrono>

namespace {
// Loads the dashboard page in a QML window, waits for its state to finish loading, saves a grab of
// the window and prints a JSON summary. The command's lambda runs this in a fixed order: load,
// wait, optional range and scroll, settle, grab, collect texts. The bus, engine and window live as
// long as the coroutine, so they survive every co_await in it. The texts come from a depth-first
// walk, parent before children, in which a hidden item hides its whole subtree.
void collectTexts(QQuickItem *item, Json &out)
{
    if (!item || !item->isVisible()) return;
    const QVariant text = item->property("text");
    // Asking for a textFormat property keeps the items that draw text themselves. A Button, for
    // example, has a text but no textFormat, and its label is drawn by an inner item, so without
    // this test the same words could be listed twice.
    if (text.isValid() && text.typeId() == QMetaType::QString && !text.toString().isEmpty() &&
        item->metaObject()->indexOfProperty("textFormat") >= 0)
        out.push_back(text.toString().toStdString());
    for (QQuickItem *child : item->childItems()) collectTexts(child, out);
}
} // namespace

static const CliCommand reg{
    {"insights-shot",
     "insights-shot OUT.png [--zone-range 7|30] [--size WxH] [--scroll Y]",
     "a screenshot of the dashboard page on the app's data, with the page's visible texts",
     {{"zone-range", "7|30", "the zone chart's range in days (default 30)"},
      {"size", "WxH", "the window's size (default 430x2900)"},
      {"scroll", "Y", "scroll the page this far down first"}},
     true},
    [](CliArgs cli) -> QCoro::Task<int> {
        if (cli.positional.isEmpty()) co_return cliError(QStringLiteral("usage: insights-shot OUT.png [--zone-range 7|30] [--size WxH] [--scroll Y]"));
        const QString out = cli.positional.first();
        const int zoneRange = cli.value("zone-range").value_or(QStringLiteral("30")).toInt();
        const double scroll = cli.value("scroll").value_or(QString()).toDouble();
        QSize size(430, 2900);
        // Only a value with exactly two parts changes the size: "800x1200" gives 800 by 1200,
        // while a missing option or "800" splits into one part and keeps 430 by 2900.
        if (const QStringList wh = cli.value("size").value_or(QString()).split(u'x'); wh.size() == 2)
            size = QSize(wh[0].toInt(), wh[1].toInt());

        QElapsedTimer clock;
        clock.start();
        // Declared before the engine so that it is destroyed after it: the QML objects hold a
        // pointer to this bus.
        LogChangeBus bus;
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Must come before loadData, because the root declares bus as a required property and
        // cannot be created without it.
        engine.setInitialProperties({{QStringLiteral("bus"), QVariant::fromValue<QObject *>(&bus)}});
        engine.loadData(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa
ApplicationWindow {
    id: root
    required property QtObject bus
    width: %1; height: %2; visible: true
    Material.theme: Material.Light
    Material.accent: Theme.primary
    DashboardPage { objectName: "page"; anchors.fill: parent; bus: root.bus }
}
)")
                            .arg(size.width())
                            .arg(size.height())
                            .toUtf8());
        // A QML error does not throw; it shows up only as an empty list of root objects.
        if (engine.rootObjects().isEmpty()) co_return cliError(QStringLiteral("the page did not load"));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        auto *page = window->findChild<QQuickItem *>(QStringLiteral("page"));
        auto *state = page->property("pageState").value<DashboardPageState *>();
        using namespace std::chrono_literals;
        while (state->loading() && clock.elapsed() < 20000) co_await QCoro::sleepFor(5ms);
        // The wait ends either on loaded content or after 20 seconds, so loading is asked once
        // more to tell which it was.
        if (state->loading()) co_return cliError(QStringLiteral("no content"));
        // Taken before the range, the scroll and the settling pause, so it covers the engine's
        // creation, the page's load and the wait for data, but not the 300 ms below.
        const qint64 msToContent = clock.elapsed();
        if (zoneRange != 30) state->chooseZoneRange(zoneRange);
        if (scroll > 0)
            if (auto *list = window->findChild<QQuickItem *>(QStringLiteral("dashboardList"))) list->setProperty("contentY", scroll);
        co_await QCoro::sleepFor(300ms); // polish and the scene graph catch up before the grab
        const QImage shot = window->grabWindow();
        if (!shot.save(out)) co_return cliError(QStringLiteral("cannot write ") + out);
        Json texts = Json::array();
        // No co_await lies between the grab and this walk, so the event loop does not turn and the
        // texts match the image.
        collectTexts(window->contentItem(), texts);
        printJson({{"path", out.toStdString()}, {"msToContent", msToContent}, {"texts", std::move(texts)}});
        co_return 0;
    }};
