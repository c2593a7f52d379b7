// SPDX-License-Identifier: MIT
#include "ui/focus_history.h"

#include "ui/focus_on_open.h"

#include <QEvent>
#include <QTimer>

#include <functional>

// Watches one window through an event filter and its focus signal, and keeps a short list of the
// Tab stops that held the focus. The history is a direct child of the window, so later calls find
// the same object and the window deletes it. Entries pair a guarded pointer with an identity
// computed while the item lived. Once the pointer clears, that identity finds a replacement, as in
// the refocus queued when the focused item is destroyed.
FocusHistory *FocusHistory::of(QQuickWindow *window)
{
    if (!window) return nullptr;
    if (auto *history = window->findChild<FocusHistory *>(QString(), Qt::FindDirectChildrenOnly)) return history;
    return new FocusHistory(window);
}

FocusHistory::FocusHistory(QQuickWindow *window) : QObject(window), _window(window)
{
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusHistory::_onFocusChanged);
    // The signal tells only of later changes, so a control focused already is recorded here.
    _onFocusChanged();
}

bool FocusHistory::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            ++_inputSerial;
            break;
        default:
            break;
        }
    }
    return false;
}

QString FocusHistory::identityOf(const QQuickItem *item)
{
    if (!item || item->objectName().isEmpty()) return QString();
    QString identity = item->objectName();
    // Nearest ancestor first: "save" in a row keyed 7 within a list keyed "a" gives "save@7@a".
    // The item's own focusKey is not read.
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        const QVariant key = p->property("focusKey");
        if (key.isValid() && !key.toString().isEmpty()) identity += u'@' + key.toString();
    }
    return identity;
}

void FocusHistory::_onFocusChanged()
{
    QQuickItem *item = _window->activeFocusItem();
    // Focus moving to nothing or to a scope leaves _current and its destroyed connection in place.
    if (!item || !item->activeFocusOnTab() || item == _current) return;
    const QString identity = identityOf(item);
    for (auto it = _recent.begin(); it != _recent.end();) {
        // Also drops entries whose item is gone when they have no identity to search by, or when
        // this item replaces them.
        const bool same = it->item == item || (!it->item && (it->identity.isEmpty() || it->identity == identity));
        it = same ? _recent.erase(it) : it + 1;
    }
    _recent.push_back({item, identity});
    if (_recent.size() > kKept) _recent.pop_front();
    disconnect(_currentGone);
    _current = item;
    _currentIdentity = identity;
    // The identity is copied into the timer's lambda, since a focus change before it runs
    // overwrites _currentIdentity.
    _currentGone = connect(item, &QObject::destroyed, this, [this] {
        // Its replacement (a reloaded row) may come in the same turn: look once that is over.
        QTimer::singleShot(0, this, [this, identity = _currentIdentity] { _refocusReplacement(identity); });
    });
}

std::vector<FocusHistory::Entry> FocusHistory::recentOutside(const QQuickItem *owner) const
{
    std::vector<Entry> entries;
    for (auto it = _recent.rbegin(); it != _recent.rend(); ++it) {
        if (!it->item) {
            // Gone: kept by its identity, so that its replacement can be found.
            if (!it->identity.isEmpty()) entries.push_back(*it);
            continue;
        }
        bool inside = false;
        // Starts at the item itself, so the owner counts as inside; a null owner excludes nothing.
        for (const QQuickItem *p = it->item; p && !inside; p = p->parentItem()) inside = p == owner;
        if (!inside) entries.push_back(*it);
    }
    return entries;
}

QQuickItem *FocusHistory::findByIdentity(QQuickWindow *window, const QString &identity)
{
    if (!window || identity.isEmpty()) return nullptr;
    QQuickItem *found = nullptr;
    int matches = 0;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible()) return;
        if (FocusOnOpen::isUsable(item) && identityOf(item) == identity) {
            found = item;
            ++matches;
        }
        for (QQuickItem *child : item->childItems()) walk(child);
    };
    walk(window->contentItem());
    // With two matches the right one is unknown, so neither is returned.
    return matches == 1 ? found : nullptr;
}

void FocusHistory::_refocusReplacement(const QString &identity)
{
    if (!FocusOnOpen::restsNowhere(_window)) return;
    if (QQuickItem *found = findByIdentity(_window, identity)) found->forceActiveFocus(Qt::OtherFocusReason);
}
