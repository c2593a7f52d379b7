// SPDX-License-Identifier: MIT
// The Before and After cards sharing the width, an arrow between them.
import QtQuick
import Velsa

Item {
    id: row
    property string beforeTime
    property string afterTime
    signal pickBefore()
    signal pickAfter()
    function focusBefore() { before.takeFocus() }
    function focusAfter() { after.takeFocus() }

    width: parent ? parent.width : 400
    implicitHeight: Math.max(before.implicitHeight, after.implicitHeight)

    BookendCard {
        id: before
        objectName: "beforeCard"
        width: (row.width - 40) / 2
        height: row.height
        label: "Before"
        time: row.beforeTime
        onTapped: row.pickBefore()
    }
    GlyphIcon {
        anchors.centerIn: parent
        kind: "arrow_forward"
        size: 20
        color: Theme.slate
    }
    BookendCard {
        id: after
        objectName: "afterCard"
        x: row.width - width
        width: (row.width - 40) / 2
        height: row.height
        label: "After"
        time: row.afterTime
        onTapped: row.pickAfter()
    }
}
