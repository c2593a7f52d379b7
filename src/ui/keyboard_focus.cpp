// SPDX-License-Identifier: MIT
#include "ui/keyboard_focus.h"

#include "ui/focus_history.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

namespace {
bool isEnter(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

void sendSpace(QQuickWindow *window, QEvent::Type type)
{
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window, &space);
}

// The corner radius of what the item draws: its own, else its background's.
double radiusOf(const QQuickItem *item)
{
    const QVariant own = item->property("radius");
    if (own.isValid()) return own.toDouble();
    if (const auto *background = item->property("background").value<QObject *>()) {
        const QVariant radius = background->property("radius");
        if (radius.isValid()) return radius.toDouble();
    }
    return 0;
}
// The part of the item that shows: its scene rectangle cut to every Flickable around it, so
// that a control scrolled under a header or out of its list is not ringed where it is hidden.
QRectF shownSceneRect(const QQuickItem *item)
{
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *p = item->parentItem(); p && !rect.isEmpty(); p = p->parentItem())
        if (p->inherits("QQuickFlickable")) rect &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    return rect.isEmpty() ? QRectF() : rect;
}
} // namespace

KeyboardFocus::KeyboardFocus(QQuickItem *parent) : QQuickItem(parent) {}

KeyboardFocus::~KeyboardFocus()
{
    if (_window) _window->removeEventFilter(this);
}

void KeyboardFocus::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) _attach(value.window);
    QQuickItem::itemChange(change, value);
}

void KeyboardFocus::_attach(QQuickWindow *window)
{
    if (window == _window) return;
    if (_window) {
        _window->removeEventFilter(this);
        disconnect(_window, nullptr, this, nullptr);
    }
    _window = window;
    _focus = nullptr;
    if (!window) return;
    FocusHistory::of(window);  // from the start, so that a layer knows where focus was before it
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::_onFocusChanged);
    // The ring follows its item through scrolling, layout and transitions.
    connect(window, &QQuickWindow::afterAnimating, this, &KeyboardFocus::_onFrame);
    // A window made smaller keeps the focused control in view.
    connect(window, &QQuickWindow::widthChanged, this, &KeyboardFocus::_keepInView);
    connect(window, &QQuickWindow::heightChanged, this, &KeyboardFocus::_keepInView);
    _onFocusChanged();
}

QQuickItem *KeyboardFocus::_pressTarget() const
{
    QQuickItem *item = _window ? _window->activeFocusItem() : nullptr;
    if (!item || !item->isEnabled()) return nullptr;
    if (item->inherits("QQuickAbstractButton")) return item;
    if (item->inherits("QQuickComboBox")) {
        const auto *popup = item->property("popup").value<QObject *>();
        if (!popup || !popup->property("visible").toBool()) return item;  // the open list takes Enter itself
    }
    return nullptr;
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Any key but a lone modifier: the keyboard leads, so focus placed from now on shows.
        if (!isModifierKey(key->key())) _setKeyboard(true);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // A multi-line text field would type the Tab: it moves on as everywhere else.
            QQuickItem *field = _window->activeFocusItem();
            if (!field || !field->inherits("QQuickTextEdit") || (key->modifiers() & Qt::ControlModifier)) return false;
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            QQuickItem *next = field->nextItemInFocusChain(forward);
            if (next && next != field) next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !_delivering) {
            // The focused item and its parents (an open popup closes on Esc) come first; the
            // frame hears only an Esc that none of them took.
            _delivering = true;
            key->ignore();
            QCoreApplication::sendEvent(_window, key);
            _delivering = false;
            if (!key->isAccepted() && !key->isAutoRepeat()) Q_EMIT escapePressed();
            return true;
        }
        if (isEnter(key)) {
            QQuickItem *target = _pressTarget();
            if (!target) return false;
            if (!key->isAutoRepeat()) {
                _enterDown = target;
                sendSpace(_window, QEvent::KeyPress);
            }
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnter(key) || !_enterDown) return false;
        if (!key->isAutoRepeat()) {
            _enterDown = nullptr;
            sendSpace(_window, QEvent::KeyRelease);
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        _setKeyboard(false);
        return false;
    default:
        return false;
    }
}

void KeyboardFocus::_setKeyboard(bool keyboard)
{
    if (keyboard == _keyboard) return;
    _keyboard = keyboard;
    // Focus placed while the mouse led (a screen opening on its main action) comes into view.
    if (keyboard) _keepInView();
    _updateRing();
}

void KeyboardFocus::_onFocusChanged()
{
    QQuickItem *item = _window ? _window->activeFocusItem() : nullptr;
    // Only tab stops carry the ring: a popup or page taking focus for itself does not.
    _focus = item && item->activeFocusOnTab() ? item : nullptr;
    _keepInView();
    _updateRing();
}

namespace {
// Where the item lies in the content of each Flickable around it, and that content's and view's
// sizes: changed by layout, not by scrolling.
QList<QRectF> placement(QQuickItem *item)
{
    QList<QRectF> rects;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        if (!content) continue;
        rects.append(item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height())));
        rects.append(QRectF(p->width(), p->height(), p->property("contentWidth").toDouble(),
                            p->property("contentHeight").toDouble()));
    }
    return rects;
}
} // namespace

void KeyboardFocus::_keepInView()
{
    if (!_keyboard || !_focus) return;
    scrollIntoView(_focus);
    _placedAt = placement(_focus);
    _settleFrames = 3;
}

void KeyboardFocus::_onFrame()
{
    if (_settleFrames > 0) {
        --_settleFrames;
        // Only a move of the item itself is followed, so a wheel turn right after a Tab stands.
        if (_keyboard && _focus) {
            QList<QRectF> now = placement(_focus);
            if (now != _placedAt) {
                scrollIntoView(_focus);
                _placedAt = std::move(now);
            }
        }
    }
    _updateRing();
}

void KeyboardFocus::_updateRing()
{
    QQuickItem *item = ringItem();
    const QRectF rect = item && item->isVisible() ? shownSceneRect(item) : QRectF();
    const double radius = item ? std::min(radiusOf(item), std::min(rect.width(), rect.height()) / 2) : 0;
    if (rect == _ringRect && radius == _ringRadius && item == _shown) return;
    _ringRect = rect;
    _ringRadius = radius;
    _shown = item;
    Q_EMIT ringChanged();
}

namespace {
// Moves one axis of a Flickable so that [start, end] of its content shows with `margin` around.
void scrollAxis(QQuickItem *flick, double start, double end, double marginPx, bool horizontal)
{
    const char *position = horizontal ? "contentX" : "contentY";
    const double at = flick->property(position).toDouble();
    const double view = horizontal ? flick->width() : flick->height();
    const double extent = flick->property(horizontal ? "contentWidth" : "contentHeight").toDouble();
    if (horizontal && extent <= view) return;  // nothing to scroll sideways
    const double origin = flick->property(horizontal ? "originX" : "originY").toDouble();
    const double low = origin - flick->property(horizontal ? "leftMargin" : "topMargin").toDouble();
    const double high = std::max(low, origin + extent + flick->property(horizontal ? "rightMargin" : "bottomMargin").toDouble() - view);
    double target = at;
    if (start - marginPx < at) target = start - marginPx;
    else if (end + marginPx > at + view) target = std::min(start - marginPx, end + marginPx - view);
    target = std::clamp(target, low, high);
    if (target != at) flick->setProperty(position, target);
}
} // namespace

void KeyboardFocus::scrollIntoView(QQuickItem *item, double marginPx)
{
    if (!item) return;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        if (!content) continue;
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        scrollAxis(p, r.top(), r.bottom(), marginPx, false);
        scrollAxis(p, r.left(), r.right(), marginPx, true);
    }
}
