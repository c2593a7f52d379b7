// SPDX-License-Identifier: MIT
// A white card of the full available width holding one child.
import QtQuick

Rectangle {
    id: card
    default property alias content: inner.data
    property real insetH: 8
    property real insetV: 14

    width: parent ? parent.width : implicitWidth
    implicitHeight: inner.childrenRect.height + 2 * insetV
    radius: 14
    color: "#FFFFFF"
    border.color: "#E4DDD0"
    border.width: 1

    Item {
        id: inner
        x: card.insetH
        y: card.insetV
        width: card.width - 2 * card.insetH
        height: childrenRect.height
    }
}
