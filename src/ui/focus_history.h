// SPDX-License-Identifier: MIT
// What one window's keyboard focus did lately, for FocusOnOpen and the frame: the controls
// that had it (newest last), a count of the user's key and button presses, and focus kept
// across a rebuild: when the focused control is destroyed (a list reloaded its rows) and the
// focus rests nowhere, the control that took its place gets it, found by the same objectName
// inside an ancestor with the same `focusKey` property (a row's id); nothing when no single
// shown control matches. One per window, made on first use. Loop-affine.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <deque>
#include <vector>

class FocusHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr size_t kKept = 16;

    // A control that had the focus, and how it is found again once it is gone.
    struct Entry {
        QPointer<QQuickItem> item;
        QString identity;
    };

    static FocusHistory *of(QQuickWindow *window);

    // The controls that had the focus, newest first, that are neither `owner` nor inside it
    // (those since gone included, by their identity).
    std::vector<Entry> recentOutside(const QQuickItem *owner) const;
    // The one shown, usable control of the window with that identity; null when none or several.
    static QQuickItem *findByIdentity(QQuickWindow *window, const QString &identity);
    // Key presses and mouse or touch presses the window has seen.
    int inputSerial() const { return _inputSerial; }
    // `item`'s objectName and the `focusKey`s of its ancestors: how it is found again.
    static QString identityOf(const QQuickItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusHistory(QQuickWindow *window);
    void _onFocusChanged();
    void _refocusReplacement(const QString &identity);

    QQuickWindow *_window;
    std::deque<Entry> _recent;
    QPointer<QQuickItem> _current;
    QString _currentIdentity;
    QMetaObject::Connection _currentGone;
    int _inputSerial = 0;
};
