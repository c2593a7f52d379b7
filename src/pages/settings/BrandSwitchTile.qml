// SPDX-License-Identifier: MIT
// A switch row: title, grey subtitle, and a switch that is teal when on and slate when off.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Item {
    id: tile
    property string title
    property string subtitle
    property bool checked
    signal toggled(bool value)
    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 28

    Column {
        id: texts
        anchors { left: parent.left; right: toggle.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 4
        Text {
            width: parent.width
            text: tile.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyLarge
            font.weight: Font.Medium
            color: Theme.ink
        }
        Text {
            width: parent.width
            text: tile.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium
            color: Theme.slate
        }
    }
    Switch {
        id: toggle
        objectName: tile.objectName + "Switch"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        checked: tile.checked
        Material.accent: Theme.primary
        Material.foreground: Theme.slate
        onToggled: tile.toggled(checked)
    }
}
