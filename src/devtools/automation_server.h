// SPDX-License-Identifier: MIT
// Drives the running app from a script (VELSA_AUTOMATION=path): a local socket reachable by its
// owner only, one JSON object per line, one reply line per request:
//   {"cmd": "dump"}                          → {"ok": true, "items": [{"objectName", "text", "x", "y", "w", "h", "enabled",
//       "role", "name", "focused"}]}: the shown texts and controls in tree order, as assistive
//       technology reads them; a control also has "control": true, "focusable" and "checked"
//   {"cmd": "click", "objectName": "…"} or {"cmd": "click", "text": "…"}
//   {"cmd": "waitFor", "text": "…", "ms": 5000}
//   {"cmd": "grab", "file": "/abs/path.png"}  (a PNG of the window)
//   {"cmd": "type", "objectName": "…", "text": "…"}  (focuses the item and types the text as keys)
//   {"cmd": "scroll", "objectName": "…", "y": 600} or {…, "by": -200}  (a Flickable, clamped to its
//       content) → {"ok": true, "y", "maxY", "contentHeight", "viewHeight", "atEnd"}
//   {"cmd": "quit"}
// Errors answer {"ok": false, "error": "…"}.
#pragma once

#include "platform/host/json_lines_server.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

class QQuickWindow;

class AutomationServer : public QObject
{
public:
    static constexpr qsizetype kMaxLineBytes = 1 << 16;
    static constexpr int kMaxNestingDepth = 64;  // deeper requests are refused before parsing
    static constexpr int kDefaultWaitMs = 5000;
    static constexpr int kMaxScrollPasses = 100;  // re-clamps of a list whose height estimate moves
    static constexpr int kScrollSettleMs = 20;    // about a frame

    // `window` gives the window to drive (it may not exist yet).
    AutomationServer(QString path, std::function<QQuickWindow *()> window, QObject *parent = nullptr);
    ~AutomationServer() override;

    bool listen() { return _lines.listen(); }
    const QString &path() const { return _lines.path(); }

    // One request to its reply (exposed for tests).
    QCoro::Task<Json> answer(Json request);

private:
    QCoro::Task<JsonLinesServer::Reply> _reply(QByteArray line);

    std::function<QQuickWindow *()> _window;
    JsonLinesServer _lines;
};
