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

class FocusHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr size_t kKept = 16;

    static FocusHistory *of(QQuickWindow *window);

    // The newest control that had the focus and is neither `owner` nor inside it; null when
    // none is left.
    QQuickItem *lastOutside(const QQuickItem *owner) const;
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
    std::deque<QPointer<QQuickItem>> _recent;
    QPointer<QQuickItem> _current;
    QString _currentIdentity;
    QMetaObject::Connection _currentGone;
    int _inputSerial = 0;
};
