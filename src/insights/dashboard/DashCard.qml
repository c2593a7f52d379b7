// SPDX-License-Identifier: MIT
// A white card of the full available width holding one child.
import QtQuick
import Velsa

Rectangle {
    id: card
    default property alias content: inner.data
    property real insetH: 8
    property real insetV: 14

    width: parent ? parent.width : implicitWidth
    implicitHeight: inner.childrenRect.height + 2 * insetV
    radius: 14
    color: Theme.white
    border.color: Theme.paperBorder
    border.width: 1

    Item {
        id: inner
        x: card.insetH
        y: card.insetV
        width: card.width - 2 * card.insetH
        height: childrenRect.height
    }
}
