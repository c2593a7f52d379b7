// SPDX-License-Identifier: MIT
// A switch row: title, grey subtitle, and a switch that is teal when on and slate when off. A tap
// anywhere on the row flips the switch; the switch is the row's Tab stop, named by the title.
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
    readonly property Item control: toggle
    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 28

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: { toggle.toggle(); tile.toggled(toggle.checked); }
    }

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
        Accessible.name: tile.title
        Accessible.description: tile.subtitle
        onToggled: tile.toggled(checked)
        indicator: Rectangle {
            implicitWidth: 44
            implicitHeight: 24
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: height / 2
            color: toggle.checked ? Theme.primary : Theme.slate
            Rectangle {
                width: 18; height: 18; radius: 9
                y: 3
                x: toggle.checked ? parent.width - width - 3 : 3
                color: Theme.white
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
    }
}
