// SPDX-License-Identifier: MIT
// A settings row: title, grey subtitle and a trailing control.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: row
    property string title
    property string subtitle
    property color titleColor: Theme.ink
    default property alias trailing: trailingSlot.data
    property real trailingWidth: trailingSlot.childrenRect.width
    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, trailingSlot.childrenRect.height) + 28

    Column {
        id: texts
        anchors { left: parent.left; right: trailingSlot.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 4
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyLarge
            font.weight: Font.Medium
            color: row.titleColor
        }
        Text {
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium
            color: Theme.slate
        }
    }
    Item {
        id: trailingSlot
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: row.trailingWidth
        height: childrenRect.height
    }
}
