// SPDX-License-Identifier: MIT
// A horizontally scrolling row of chips; `chosen(key)` fires for every tap, the caller passes
// the selection back in. A chip that takes the focus scrolls fully into view.
import QtQuick
import Velsa

ListView {
    id: row
    property var items: []
    property string selectedKey
    signal chosen(string key)

    width: parent ? parent.width : 300
    height: 36
    orientation: ListView.Horizontal
    spacing: 8
    clip: true
    model: items
    boundsBehavior: Flickable.StopAtBounds

    delegate: Rectangle {
        readonly property bool selected: modelData.key === row.selectedKey
        objectName: row.objectName + "." + modelData.key
        height: 36
        width: label.implicitWidth + 28
        radius: height / 2
        color: selected ? Theme.tealWash : Theme.white
        border.color: selected ? Theme.primary : Theme.paperBorder
        border.width: 1
        Text {
            id: label
            anchors.centerIn: parent
            text: modelData.name
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.caption
            font.weight: parent.selected ? Font.Bold : Font.Medium
            color: parent.selected ? Theme.paperTealDeep : Theme.paperInk
        }
        PressArea {
            anchors.fill: parent
            text: modelData.name
            selected: parent.selected
            onClicked: row.chosen(modelData.key)
            onActiveFocusChanged: if (activeFocus) row.positionViewAtIndex(index, ListView.Contain)
        }
    }
}
