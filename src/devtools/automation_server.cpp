// SPDX-License-Identifier: MIT
#include "devtools/automation_server.h"

#include "models/json_values.h"
#include "ui/navigator.h"
#include "devtools/ui_inspector.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace {
// Turns a line from the automation socket into one JSON reply by acting on the live Qt Quick
// window. _reply parses the line and passes the object to answer, which compares "cmd" with one
// command after another and builds the reply; the small helpers shape errors and measure a
// Flickable. The window is asked for anew on each request except quit, since it may not exist yet.
// waitFor and scroll suspend while the event loop runs on, so after a wait they check that what
// they use still exists.
Json failure(const QString &message)
{
    return Json{{"ok", false}, {"error", message.toStdString()}};
}

// A request's text member; empty when absent or not text.
QString textField(const Json &request, const char *key)
{
    return jsonTextField(request, key).value_or(QString());
}

// A Flickable's scroll range in content coordinates: contentY runs from `top` to `bottom`.
struct ScrollRange {
    double top = 0;
    double bottom = 0;
};

// Positions are measured from originY less the top margin, because a list view may move originY
// away from 0. With originY 0, margins of 10, content of 1000 and a view of 400, the range is -10
// to 610.
ScrollRange scrollRange(const QQuickItem *flickable)
{
    const double top = flickable->property("originY").toDouble() - flickable->property("topMargin").toDouble();
    const double end = flickable->property("originY").toDouble() + flickable->property("contentHeight").toDouble() + flickable->property("bottomMargin").toDouble();
    // Content shorter than the view would put the bottom above the top. The max makes both equal
    // then, and std::clamp needs a lower bound no greater than the upper one.
    return {top, std::max(top, end - flickable->height())};
}

// Reports the position as a script counts it, with 0 at the top: a contentY of 290 in the range
// -10 to 610 gives y 300 and maxY 620.
Json scrollPosition(const QQuickItem *flickable)
{
    const ScrollRange range = scrollRange(flickable);
    const double y = flickable->property("contentY").toDouble() - range.top + 0.0;  // no "-0" at the top
    const double maxY = range.bottom - range.top;
    // atEnd allows half a unit, so a small fraction left in contentY does not hide the end.
    // Content that fits the view has maxY 0 and is at its end while resting at the top.
    return Json{{"ok", true},
                {"y", y},
                {"maxY", maxY},
                {"contentHeight", flickable->property("contentHeight").toDouble()},
                {"viewHeight", flickable->height()},
                {"atEnd", y >= maxY - 0.5}};
}

// Suspends the calling coroutine but not the thread, so the window can go on laying out and
// drawing. The timer lives in the coroutine's frame until it fires.
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}
} // namespace

// _lines is declared after _window and so is destroyed before it; its callback captures this and
// reaches _window through answer.
AutomationServer::AutomationServer(QString path, std::function<QQuickWindow *()> window, QObject *parent)
    : QObject(parent), _window(std::move(window)),
      _lines(
          {.path = std::move(path), .maxLineBytes = kMaxLineBytes, .label = QStringLiteral("automation socket"), .logTag = "automation", .listenIcon = "🤖", .taskTag = "automation"},
          [this](QByteArray line) { return _reply(std::move(line)); }, this)
{
}

AutomationServer::~AutomationServer() = default;

QCoro::Task<JsonLinesServer::Reply> AutomationServer::_reply(QByteArray line)
{
    const auto [request, tooDeep] = JsonLinesServer::parseRequest(line.trimmed(), kMaxNestingDepth);
    // Tested before the request itself, so that a line with too many levels is answered with the
    // limit and not with the general message.
    if (tooDeep) co_return {failure(QStringLiteral("nested deeper than %1 levels").arg(kMaxNestingDepth)), {}};
    if (!request) co_return {failure(QStringLiteral("not a JSON object")), {}};
    JsonLinesServer::Reply reply{co_await answer(*request), {}};
    // The script must get its reply before the app ends, so the exit hangs on afterWrite. The zero
    // timer puts it off to a later turn of the event loop, when the code that wrote the reply has
    // returned.
    if (textField(*request, "cmd") == QLatin1String("quit"))
        reply.afterWrite = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    co_return reply;
}

QCoro::Task<Json> AutomationServer::answer(Json request)
{
    // The server may be destroyed while waitFor or scroll is suspended; this pointer then turns
    // null, where a plain this would dangle.
    QPointer<AutomationServer> self(this);
    const QString cmd = textField(request, "cmd");
    // Comes before the window lookup, so quit works without a window. It is only acknowledged
    // here; _reply arranges the exit, so a direct call of answer does not end the app.
    if (cmd == QLatin1String("quit")) co_return Json{{"ok", true}};

    QQuickWindow *window = _window();
    // waitFor waits for the window too: the socket answers before the first window is shown.
    if (!window && cmd != QLatin1String("waitFor")) co_return failure(QStringLiteral("no window yet"));

    if (cmd == QLatin1String("dump")) {
        // What assistive technology reads: texts and controls, each with its accessible role,
        // name and focus (a control's "text" is empty: its label is a text item of its own).
        Json items = Json::array();
        for (const UiAccessibleInfo &a : UiInspector::accessibleItems(window)) {
            const UiItemInfo &item = a.item;
            Json entry{{"objectName", item.objectName.toStdString()}, {"text", item.text.toStdString()}, {"x", item.x}, {"y", item.y}, {"w", item.w}, {"h", item.h}, {"enabled", item.enabled},
                       {"role", a.role.toStdString()}, {"name", a.name.toStdString()}, {"focused", a.focused}};
            if (!a.description.isEmpty()) entry["description"] = a.description.toStdString();
            if (a.control) {
                entry["control"] = true;
                entry["focusable"] = a.focusable;
                entry["checked"] = a.checked;
            }
            items.push_back(std::move(entry));
        }
        co_return Json{{"ok", true}, {"items", items}};
    }
    if (cmd == QLatin1String("click")) {
        const QString objectName = textField(request, "objectName");
        const QString text = textField(request, "text");
        if (objectName.isEmpty() && text.isEmpty()) co_return failure(QStringLiteral("click needs \"objectName\" or \"text\""));
        // objectName wins when both are given; the text is searched for only without it.
        QQuickItem *item = objectName.isEmpty() ? UiInspector::findByText(window, text) : UiInspector::findByObjectName(window, objectName);
        const QString name = objectName.isEmpty() ? text : objectName;
        if (!item) co_return failure(QStringLiteral("no visible item %1").arg(name));
        // Refused with an error, so a script does not take a click on a disabled item for a
        // success.
        if (!item->isEnabled()) co_return failure(QStringLiteral("item %1 is disabled").arg(name));
        UiInspector::click(item);
        co_return Json{{"ok", true}};
    }
    if (cmd == QLatin1String("waitFor")) {
        const QString text = textField(request, "text");
        if (text.isEmpty()) co_return failure(QStringLiteral("waitFor needs \"text\""));
        const auto msIt = request.find("ms");
        const int ms = msIt != request.end() && msIt->is_number() ? msIt->get<int>() : kDefaultWaitMs;
        QElapsedTimer waited;
        waited.start();
        // The text is looked for before the time is checked, so "ms": 0 still gets one look. With
        // a pause of 25 ms a round, the answer can come slightly later than asked.
        for (;;) {
            if (!self) co_return failure(QStringLiteral("shutting down"));
            // Fetched again each round, because the window may appear or change during the wait.
            QQuickWindow *current = _window();
            if (current && UiInspector::findByText(current, text)) co_return Json{{"ok", true}, {"ms", waited.elapsed()}};
            if (waited.elapsed() >= ms) co_return failure(QStringLiteral("timed out waiting for \"%1\"").arg(text));
            co_await pause(25);
        }
    }
    if (cmd == QLatin1String("push")) {
        // Opens a page by name on top of the stack, e.g. {"cmd":"push","page":"LogSnapshotPage",
        // "props":{"observationId":1}}; replies once the route is requested, not when it closes.
        const QString page = textField(request, "page");
        if (page.isEmpty() || Navigator::pageUrl(page).isEmpty()) co_return failure(QStringLiteral("no page %1").arg(page));
        const auto props = request.find("props");
        // The properties go through JSON text to become the QVariantMap that push takes. Props
        // that are absent or not an object open the page with an empty map.
        const QVariantMap properties =
            props != request.end() && props->is_object()
                ? QJsonDocument::fromJson(QByteArray::fromStdString(props->dump())).object().toVariantMap()
                : QVariantMap{};
        // Page and properties are parameters and not captures: the lambda object is gone after
        // this statement, while its coroutine may still be waiting in push. Parameters are kept in
        // the coroutine's own frame.
        spawn([](QString page, QVariantMap properties) -> QCoro::Task<> {
            co_await Navigator::instance().push(page, properties);
        }(page, properties),
              "automation-push");
        co_return Json{{"ok", true}};
    }
    if (cmd == QLatin1String("type")) {
        const QString objectName = textField(request, "objectName");
        const QString text = textField(request, "text");
        QQuickItem *item = objectName.isEmpty() ? nullptr : UiInspector::findByObjectName(window, objectName);
        if (!item) co_return failure(QStringLiteral("no visible item %1").arg(objectName));
        if (!item->isEnabled()) co_return failure(QStringLiteral("item %1 is disabled").arg(objectName));
        // The key events below go to the window, which hands them to the item with active focus,
        // so the focus has to move first.
        item->forceActiveFocus();
        for (const QChar ch : text) {
            // The key code is 0 and only the text is filled in: a text input inserts the text,
            // while a handler that looks for a certain key finds none.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window, &release);
        }
        co_return Json{{"ok", true}};
    }
    if (cmd == QLatin1String("scroll")) {
        // Moves a Flickable (a ListView too) to `y` from its top or `by` a distance, within its
        // content, so what lies below the window can be dumped and grabbed.
        const QString objectName = textField(request, "objectName");
        if (objectName.isEmpty()) co_return failure(QStringLiteral("scroll needs \"objectName\""));
        QQuickItem *item = UiInspector::findByObjectName(window, objectName);
        if (!item) co_return failure(QStringLiteral("no visible item %1").arg(objectName));
        if (!item->inherits("QQuickFlickable")) co_return failure(QStringLiteral("item %1 is not a Flickable").arg(objectName));
        const auto to = request.find("y");
        const auto by = request.find("by");
        const bool hasTo = to != request.end() && to->is_number();
        const bool hasBy = by != request.end() && by->is_number();
        // Equal flags cover both wrong cases: neither number given, or both.
        if (hasTo == hasBy) co_return failure(QStringLiteral("scroll needs a number \"y\" or \"by\", not both"));
        // A flick still under way would go on changing contentY, so it is stopped before the
        // position is read and set.
        QMetaObject::invokeMethod(item, "cancelFlick");
        // "y" counts from the top and "by" from the current place. With the top at -10, "y": 600
        // aims at 590; from there "by": -200 aims at 390.
        const double target = hasTo ? scrollRange(item).top + to->get<double>() : item->property("contentY").toDouble() + by->get<double>();
        // A list view makes the delegates that came into view, whose layouts settle over the
        // next frames and correct its estimated content height: clamp again until the range
        // has held still for two frames.
        QPointer<QQuickItem> flickable(item);
        int stillFrames = 0;
        // The limit of 100 passes with 20 ms each ends the loop after about two seconds even if
        // the range keeps moving; the position reached by then is still reported as a success.
        for (int pass = 0; pass < kMaxScrollPasses && stillFrames < 2; ++pass) {
            const ScrollRange range = scrollRange(flickable);
            // The target itself stays unclamped, so a growing list is followed: aiming at 5000
            // with the bottom at 3000 stops at 3000, and the next pass goes to 4200 if the bottom
            // has moved there.
            flickable->setProperty("contentY", std::clamp(target, range.top, range.bottom));
            // Only item views get the repeated passes; for any other Flickable one clamp is
            // enough.
            if (!flickable->inherits("QQuickItemView")) break;
            QMetaObject::invokeMethod(flickable, "forceLayout");
            co_await pause(kScrollSettleMs);
            if (!self || !flickable) co_return failure(QStringLiteral("item %1 went away").arg(objectName));
            const ScrollRange after = scrollRange(flickable);
            // One changed frame sets the count back to 0, so the two still frames must follow each
            // other.
            stillFrames = after.top == range.top && after.bottom == range.bottom ? stillFrames + 1 : 0;
        }
        co_return scrollPosition(flickable);
    }
    if (cmd == QLatin1String("grab")) {
        const QString file = textField(request, "file");
        if (file.isEmpty()) co_return failure(QStringLiteral("grab needs \"file\""));
        const QImage image = window->grabWindow();
        if (image.isNull()) co_return failure(QStringLiteral("the window could not be grabbed"));
        // Saving an image creates no folders, so the target's folder is made first.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // The format is given outright, so the file is a PNG whatever its suffix.
        if (!image.save(file, "PNG")) co_return failure(QStringLiteral("cannot write %1").arg(file));
        co_return Json{{"ok", true}, {"file", QFileInfo(file).absoluteFilePath().toStdString()}, {"width", image.width()}, {"height", image.height()}};
    }
    co_return failure(cmd.isEmpty() ? QStringLiteral("missing \"cmd\"") : QStringLiteral("unknown cmd %1").arg(cmd));
}
