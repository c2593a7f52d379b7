// SPDX-License-Identifier: MIT
// Where the keyboard focus goes when a page, sheet, dialog or layer opens, and where it goes
// back to when that closes. Attached to the item that opens (a page, a sheet's content, an
// overlay), naming its main action, or its first control where it has none:
//
//   Page { FocusOnOpen.target: saveButton }
//
// - When the item first shows in its window, the target takes the focus, unless a control
//   inside the item has it already. A target that is not shown yet (a page still loading)
//   takes it as soon as it shows, unless the user has pressed a key or a button meanwhile.
//   Under an open dialog or sheet that stands above it (a layer of the page opening under the
//   priming sheet), the dialog keeps the focus, and the target takes it when the dialog goes;
//   over one (the frame's layers stand above every prompt), the target takes it.
// - While the item shows, whenever a focus it held rests nowhere inside it (its control hid or
//   went: a phase of the check-in overlay ended), the target, which may have changed, takes it
//   again.
// - When the item hides or goes and the focus rests nowhere, it goes back to the control that
//   had it before the item first showed, when that control still shows, else to the newest one
//   before it that does (a dialog that went meanwhile gives way to what opened it), a control
//   made anew in its place (a reloaded row) included.
// "Nowhere" is no focus, or focus on something that is not a shown, enabled Tab stop (a
// popup's own frame, a scope, a hidden control). Focus taken this way never moves a focus the
// user placed on a control. Loop-affine.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include "ui/focus_history.h"

#include <vector>

class FocusOnOpen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FocusOnOpen is an attached property")
    QML_ATTACHED(FocusOnOpen)
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit FocusOnOpen(QObject *owner);
    ~FocusOnOpen() override;
    static FocusOnOpen *qmlAttachedProperties(QObject *object) { return new FocusOnOpen(object); }

    QQuickItem *target() const { return _target; }
    void setTarget(QQuickItem *target);

    // A shown, enabled Tab stop of a window.
    static bool isUsable(const QQuickItem *item);
    // The window's focus rests on no usable control.
    static bool restsNowhere(const QQuickWindow *window);

Q_SIGNALS:
    void targetChanged();

private:
    void _schedule();
    void _evaluate();
    void _setWindow(QQuickWindow *window);
    bool _inside(const QQuickItem *item) const;
    void _claim();
    static constexpr int kReturnTurns = 4;  // event-loop turns a return waits for its control to show
    static void _returnFocus(QPointer<QQuickWindow> window, std::vector<FocusHistory::Entry> to, int turns = kReturnTurns);

    QPointer<QQuickItem> _owner;
    QPointer<QQuickItem> _target;
    QPointer<QQuickWindow> _window;
    std::vector<FocusHistory::Entry> _returnTo;  // newest first
    QPointer<FocusHistory> _history;
    QTimer _pending;
    bool _shown = false;
    bool _opened = false;     // shown once
    bool _firstOpen = false;  // the first showing has not placed the focus yet
    bool _underPopup = false; // it first showed under an open dialog or sheet, which kept the focus
    int _openSerial = 0;      // the window's input count when it first showed
};
