// SPDX-License-Identifier: MIT
// Keyboard walks over a harnessed window, as a screen-reader user hears it: the focused control's
// name, every text in reading order, real key clicks, and Tab until a named control has focus.
#pragma once

#include "devtools/ui_inspector.h"
#include "support/page_harness.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>

inline QString focusedName(PageHarness &h)
{
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window()))
        if (a.control && a.focused) return a.name;
    return QString();
}

inline QStringList heard(PageHarness &h)
{
    QStringList texts;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window())) texts << (a.name.isEmpty() ? a.item.text : a.name);
    return texts;
}

inline void key(PageHarness &h, Qt::Key k)
{
    QTest::keyClick(h.window(), k);
    QCoreApplication::processEvents();
}

// Tabs until the control named `name` has focus; false after a full round without it.
inline bool tabTo(PageHarness &h, const QString &name, int most = 40)
{
    for (int i = 0; i < most; ++i) {
        if (focusedName(h) == name) return true;
        key(h, Qt::Key_Tab);
    }
    return focusedName(h) == name;
}
