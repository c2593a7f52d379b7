// SPDX-License-Identifier: MIT
#include "ui/keyboard_focus.h"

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
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::_onFocusChanged);
    // The ring follows its item through scrolling, layout and transitions.
    connect(window, &QQuickWindow::afterAnimating, this, &KeyboardFocus::_updateRing);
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
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            _setKeyboard(true);
            return false;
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
    _updateRing();
}

void KeyboardFocus::_onFocusChanged()
{
    QQuickItem *item = _window ? _window->activeFocusItem() : nullptr;
    // Only tab stops carry the ring: a popup or page taking focus for itself does not.
    _focus = item && item->activeFocusOnTab() ? item : nullptr;
    if (_keyboard && _focus) scrollIntoView(_focus);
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

void KeyboardFocus::scrollIntoView(QQuickItem *item, double marginPx)
{
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        if (!content) continue;
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const double y = p->property("contentY").toDouble();
        const double view = p->height();
        const double originY = p->property("originY").toDouble();
        const double top = originY - p->property("topMargin").toDouble();
        const double bottom = std::max(top, originY + p->property("contentHeight").toDouble() + p->property("bottomMargin").toDouble() - view);
        double target = y;
        if (r.top() - marginPx < y) target = r.top() - marginPx;
        else if (r.bottom() + marginPx > y + view) target = std::min(r.top() - marginPx, r.bottom() + marginPx - view);
        target = std::clamp(target, top, bottom);
        if (target != y) p->setProperty("contentY", target);
    }
}
