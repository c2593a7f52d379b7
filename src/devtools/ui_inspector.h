// SPDX-License-Identifier: MIT
// Reading and driving a window's item tree from outside the UI: the visible text items (popups
// included), look-up by objectName or text, and a click at an item's scene centre. Used by the
// automation socket and the page tests; product code never looks up QML objects.
#pragma once

#include <QPointF>
#include <QString>

#include <vector>

class QQuickItem;
class QQuickWindow;

struct UiItemInfo {
    QString objectName;
    QString text;
    double x = 0, y = 0, w = 0, h = 0;  // scene rectangle
    bool enabled = true;
};

// One item as assistive technology reads it: a text, a control (an item with an accessible
// control role, or any Tab stop; a text field is a control named by its accessible name, and its
// placeholder is not read as a text of its own), or an element read by its name alone (a chart,
// a figure, a row read as one line). Items marked `Accessible.ignored` are left out.
struct UiAccessibleInfo {
    UiItemInfo item;     // `text`: a text item's text; empty for a control or an element
    QString role;        // QAccessible::Role by name ("Button", "StaticText", …)
    QString name;        // the accessible name; empty when it has none
    QString description; // the accessible description (a hint read after the name)
    bool control = false;
    bool focusable = false;  // a Tab stop
    bool focused = false;    // has the active focus
    bool checked = false;
};

namespace UiInspector {
// True when the item and all its ancestors are visible and opaque enough to be seen, and it
// overlaps the window.
bool isShown(const QQuickItem *item);
// Text, label and text-field items that are shown, in tree order.
std::vector<UiItemInfo> visibleTextItems(QQuickWindow *window);
std::vector<QString> visibleTexts(QQuickWindow *window);
// The shown texts and controls, in tree order, with their accessible role, name and focus. Turns
// accessibility on (as a screen reader does) so that the controls carry their roles.
std::vector<UiAccessibleInfo> accessibleItems(QQuickWindow *window);
// The first shown item with this objectName, or the first shown text item with exactly this text.
QQuickItem *findByObjectName(QQuickWindow *window, const QString &objectName);
QQuickItem *findByText(QQuickWindow *window, const QString &text);
// Sends a left press and release at the item's scene centre. False when it is not shown.
bool click(QQuickItem *item);
bool clickAt(QQuickWindow *window, QPointF scenePoint);
} // namespace UiInspector
