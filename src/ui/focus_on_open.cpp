// SPDX-License-Identifier: MIT
#include "ui/focus_on_open.h"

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

// The popup `popup` is painted above the one `owner` sits in (above everything when `owner`
// sits in none): higher, or as high and later among the overlay's children.
static bool standsAbove(const QQuickItem *popup, const QQuickItem *owner)
{
    if (!popup || popup == owner) return false;
    if (!owner) return true;
    if (popup->z() != owner->z()) return popup->z() > owner->z();
    const QQuickItem *overlay = popup->parentItem();
    if (!overlay || overlay != owner->parentItem()) return false;
    const QList<QQuickItem *> children = overlay->childItems();
    return children.indexOf(const_cast<QQuickItem *>(popup)) > children.indexOf(const_cast<QQuickItem *>(owner));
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
            _returnTo = _history ? _history->recentOutside(_owner) : std::vector<FocusHistory::Entry>{};
        }
    } else if (!shown && _shown) {
        // A first showing that has not placed the focus yet stays pending: what covered the
        // item may hide it a moment (the coach mark, opened under the priming sheet, hides with
        // the page when the sheet's still image is taken) and show it again.
        _shown = false;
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
        if (standsAbove(popupOf(focus), popupOf(_owner))) {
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

void FocusOnOpen::_returnFocus(QPointer<QQuickWindow> window, std::vector<FocusHistory::Entry> to, int turns)
{
    if (!window || to.empty()) return;
    // After the closing has run its course (a layer hides, the page beneath shows again). What
    // covered the page may go a turn or two after the item did (the check-in's view goes before
    // its layer): while the focus rests nowhere and nothing to return to shows, look again.
    QTimer::singleShot(0, window.data(), [window, to = std::move(to), turns]() mutable {
        if (!window || !restsNowhere(window)) return;
        for (const FocusHistory::Entry &entry : to) {
            QQuickItem *item = entry.item ? entry.item.data() : FocusHistory::findByIdentity(window, entry.identity);
            if (item && item->window() == window && isUsable(item)) {
                item->forceActiveFocus(Qt::OtherFocusReason);
                return;
            }
        }
        if (turns > 1) _returnFocus(window, std::move(to), turns - 1);
    });
}
