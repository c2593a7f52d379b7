// SPDX-License-Identifier: MIT
#include "ui/focus_on_open.h"

#include "ui/focus_history.h"

#include <QQmlInfo>
#include <QQuickWindow>

FocusOnOpen::FocusOnOpen(QObject *owner) : QObject(owner), _owner(qobject_cast<QQuickItem *>(owner))
{
    _pending.setSingleShot(true);
    _pending.setInterval(0);
    connect(&_pending, &QTimer::timeout, this, &FocusOnOpen::_evaluate);
    if (!_owner) {
        qmlWarning(owner) << "FocusOnOpen is for items";
        return;
    }
    connect(_owner, &QQuickItem::visibleChanged, this, &FocusOnOpen::_schedule);
    connect(_owner, &QQuickItem::windowChanged, this, &FocusOnOpen::_setWindow);
    _setWindow(_owner->window());
}

FocusOnOpen::~FocusOnOpen()
{
    // The item goes: a focus it held rests nowhere now.
    if (_shown) _returnFocus(_window, _returnTo);
}

bool FocusOnOpen::isUsable(const QQuickItem *item)
{
    return item && item->window() && item->isVisible() && item->isEnabled() && item->activeFocusOnTab();
}

bool FocusOnOpen::restsNowhere(const QQuickWindow *window)
{
    return !window || !isUsable(window->activeFocusItem());
}

void FocusOnOpen::setTarget(QQuickItem *target)
{
    if (target == _target) return;
    if (_target) disconnect(_target, nullptr, this, nullptr);
    _target = target;
    if (target) {
        connect(target, &QQuickItem::visibleChanged, this, &FocusOnOpen::_schedule);
        connect(target, &QQuickItem::enabledChanged, this, &FocusOnOpen::_schedule);
        connect(target, &QQuickItem::activeFocusOnTabChanged, this, &FocusOnOpen::_schedule);
    }
    Q_EMIT targetChanged();
    _schedule();
}

void FocusOnOpen::_setWindow(QQuickWindow *window)
{
    if (window == _window) return;
    if (_shown) {
        // Taken out of its window (a Loader letting its item go): closed there.
        _shown = false;
        _firstOpen = false;
        _returnFocus(_window, _returnTo);
    }
    if (_window) disconnect(_window, nullptr, this, nullptr);
    _window = window;
    _history = FocusHistory::of(window);
    if (window) connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusOnOpen::_schedule);
    _schedule();
}

// Visibility, targets and focus change in bursts (a phase changes several bindings): decide once
// the burst is over.
void FocusOnOpen::_schedule()
{
    if (!_pending.isActive()) _pending.start();
}

bool FocusOnOpen::_inside(const QQuickItem *item) const
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p == _owner) return true;
    return false;
}

// The dialog or sheet `item` sits in, or null.
static const QQuickItem *popupOf(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return p;
    return nullptr;
}

void FocusOnOpen::_evaluate()
{
    const bool shown = _owner && _window && _owner->window() == _window && _owner->isVisible();
    if (shown && !_shown) {
        _shown = true;
        if (!_opened) {
            _opened = true;
            _firstOpen = true;
            _openSerial = _history ? _history->inputSerial() : 0;
            _returnTo = _history ? _history->lastOutside(_owner) : nullptr;
        }
    } else if (!shown && _shown) {
        _shown = false;
        _firstOpen = false;
        _underPopup = false;
        _returnFocus(_window, _returnTo);
        return;
    }
    if (_shown) _claim();
}

void FocusOnOpen::_claim()
{
    QQuickItem *target = _target;
    if (!isUsable(target) || target->window() != _window) return;
    QQuickItem *focus = _window->activeFocusItem();
    if (focus == target) {
        _firstOpen = false;
        return;
    }
    if (_firstOpen) {
        const QQuickItem *popup = popupOf(focus);
        if (popup && popup != popupOf(_owner)) {
            // A dialog or sheet open above keeps the keys; the target takes them once it goes.
            _underPopup = true;
            return;
        }
        if (isUsable(focus) && _inside(focus)) {  // placed inside already
            _firstOpen = false;
            return;
        }
        // A target that came late does not take a focus the user has moved since.
        const bool untouched = !_history || _history->inputSerial() == _openSerial;
        if (!untouched && !_underPopup && !restsNowhere(_window)) return;
    } else if (!restsNowhere(_window) || !_inside(focus)) {
        // Only a focus lost inside the item comes back to its target (its control hid, or went
        // and left the focus to a scope of the item); one that moved elsewhere (a layer that
        // opened over it, a page that closed) is not taken back.
        return;
    }
    _firstOpen = false;
    _underPopup = false;
    target->forceActiveFocus(Qt::OtherFocusReason);
}

void FocusOnOpen::_returnFocus(QPointer<QQuickWindow> window, QPointer<QQuickItem> to)
{
    if (!window || !to) return;
    // After the closing has run its course (a layer hides, the page beneath shows again).
    QTimer::singleShot(0, window.data(), [window, to] {
        if (!window || !to || to->window() != window) return;
        if (!restsNowhere(window) || !isUsable(to)) return;
        to->forceActiveFocus(Qt::OtherFocusReason);
    });
}
