// SPDX-License-Identifier: MIT
// velsa-cli reset-shot OUT.png PAGE [--exercise ID] [--goal G] [--seconds S] [--taps N] [--done]
//   [--size WxH]
// Shows a Resets page (ResetsPage, ResetPlayerPage, ResetGroundingPage) in a Material window
// and saves a screenshot. The player runs on a fake frame clock: --seconds S begins and shows
// the frame S seconds in, --done the finished state; the grounding page counts --taps N after
// Begin. Run under xvfb-run. Prints {"path", "texts": [...]}.
#include "cli.h"

#include "platform/system/frame_ticker.h"
#include "resets/player/reset_player_state.h"
#include "resets/catalog/resets_page_state.h"

#include <QCoroTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// Loads one Resets page into a window, brings it to the requested state, grabs the image and lists
// the texts on show. A fake ticker factory is installed before the page loads, which lets the
// command move the player to a chosen moment with a single tick instead of waiting. The page's
// state object decides which options apply, and the texts are collected after the grab from the
// same window.
void collectTexts(QQuickItem *item, Json &out)
{
    if (!item || !item->isVisible() || item->opacity() == 0) return;
    // Controls such as buttons also have a text property, but they draw it through an inner text
    // item. Asking for textFormat as well picks the items that draw text, so a button's label is
    // listed once.
    const QVariant text = item->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString && !text.toString().isEmpty() && item->metaObject()->indexOfProperty("textFormat") >= 0)
        out.push_back(text.toString().toStdString());
    for (QQuickItem *child : item->childItems()) collectTexts(child, out);
}
} // namespace

static const CliCommand reg{
    {"reset-shot",
     "reset-shot OUT.png PAGE [--exercise ID] [--goal G] [--seconds S] [--taps N] [--done] [--size WxH]",
     "a screenshot of a Resets page (ResetsPage, ResetPlayerPage, ResetGroundingPage), with its visible texts",
     {{"exercise", "ID", "the reset the player or grounding page shows (default box)"},
      {"goal", "G", "ResetsPage: the goal filter"},
      {"seconds", "S", "ResetPlayerPage: begin and show the frame S seconds in"},
      {"taps", "N", "ResetGroundingPage: begin and tap N times"},
      {"done", nullptr, "ResetPlayerPage: the finished state"},
      {"size", "WxH", "the window's size (default 430x860)"}},
     true},
    [](CliArgs cli) -> QCoro::Task<int> {
        using namespace std::chrono_literals;
        const QStringList &args = cli.positional;
        if (args.size() < 2) co_return cliError(QStringLiteral("usage: reset-shot OUT.png PAGE [options]"));
        // Gives the option's value, or the fallback when the option was not given.
        const auto option = [&cli](const char *name, const QString &fallback = {}) { return cli.value(name).value_or(fallback); };
        const QString out = args[0];
        const QString pageName = args[1];
        const QString exercise = option("exercise", QStringLiteral("box"));
        QSize size(430, 860);
        // Without --size the split gives one piece and the default stays; 400x800 gives two and
        // sets 400 by 800.
        if (const QStringList wh = option("size").split(u'x'); wh.size() == 2)
            size = QSize(wh[0].toInt(), wh[1].toInt());
        // A plain pointer for driving the ticker later; the unique_ptr returned by the factory
        // owns it. It stays null if no ticker is ever requested, hence the check before tick.
        FakeFrameTicker *ticker = nullptr;
        FrameTicker::setFactoryForTest([&ticker] {
            auto t = std::make_unique<FakeFrameTicker>();
            ticker = t.get();
            return std::unique_ptr<FrameTicker>(std::move(t));
        });

        QQmlApplicationEngine engine;
        // Lets the engine find the Velsa module among the compiled-in resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The numbers fill %1 and %2 one after the other, then the page name and its property fill
        // %3 and %4 in one call, so a percent sign in the page name is not taken for a
        // placeholder. ResetsPage gets no exerciseId; the other pages do.
        engine.loadData(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa
ApplicationWindow {
    width: %1; height: %2; visible: true
    Material.theme: Material.Light
    Material.accent: "#0F766E"
    %3 { objectName: "page"; anchors.fill: parent; %4 }
}
)")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pageName, pageName == QLatin1String("ResetsPage")
                                               ? QString()
                                               : QStringLiteral("exerciseId: \"%1\"").arg(exercise))
                            .toUtf8());
        // A QML error leaves the engine without root objects, so this must be checked before
        // first() is used.
        if (engine.rootObjects().isEmpty()) co_return cliError(QStringLiteral("the page did not load"));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        auto *page = window->findChild<QQuickItem *>(QStringLiteral("page"));
        QObject *state = page->property("pageState").value<QObject *>();
        // Each cast gives null for a state of another type, so options meant for a different page
        // have no effect.
        if (auto *resets = qobject_cast<ResetsPageState *>(state)) resets->setGoal(option("goal"));
        if (auto *player = qobject_cast<ResetPlayerState *>(state)) {
            const bool done = cli.isSet("done");
            const QString seconds = option("seconds");
            // With both options given, --done wins over --seconds.
            if (done || !seconds.isEmpty()) {
                player->toggleRun();
                // The finished state is reached by going 0.05 s past the end: a total of 60 s
                // gives one tick at 60.05 s, or 60050000 microseconds.
                const double s = done ? player->runner()->total() + 0.05 : seconds.toDouble();
                if (ticker) ticker->tick(std::chrono::microseconds(qint64(s * 1e6)));
            }
        }
        if (auto *grounding = qobject_cast<ResetGroundingState *>(state)) {
            const QString taps = option("taps");
            if (!taps.isEmpty()) {
                // The run has to begin before the taps are counted; --taps 0 therefore shows a
                // page that has begun but has no taps.
                grounding->toggleRun();
                for (int i = 0; i < taps.toInt(); ++i) grounding->tap();
            }
        }
        co_await QCoro::sleepFor(600ms); // animations settle, polish and the scene graph catch up
        const QImage shot = window->grabWindow();
        if (!shot.save(out)) co_return cliError(QStringLiteral("cannot write ") + out);
        Json texts = Json::array();
        collectTexts(window->contentItem(), texts);
        printJson({{"path", out.toStdString()}, {"texts", std::move(texts)}});
        FrameTicker::setFactoryForTest({});
        co_return 0;
    }};
