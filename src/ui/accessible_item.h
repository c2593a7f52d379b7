// SPDX-License-Identifier: MIT
// An item that tells assistive technology when it is disabled. Qt 6.4's own interface for Qt
// Quick items never reports the disabled state and keeps offering a button's press action, so a
// control drawn as unavailable would still be read out as a working button. This item's interface
// reads its role, name and description from the item's `Accessible` attached properties, reports
// `disabled` while the item is not enabled, and offers the press action (`accessiblePressed`)
// only while it is. A leaf: its children are not reported. It is a Tab stop while enabled, and
// Space, Enter or Return on it send the press as well. Loop-affine.
#pragma once

#include <QQuickItem>
#include <QQmlEngine>

class AccessibleItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AccessibleItem(QQuickItem *parent = nullptr);

Q_SIGNALS:
    // The press action of assistive technology or the keyboard, sent only while the item is
    // enabled.
    void accessiblePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
