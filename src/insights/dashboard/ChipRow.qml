// SPDX-License-Identifier: MIT
// A horizontally scrolling row of chips; `chosen(key)` fires for every tap, the caller passes
// the selection back in.
import QtQuick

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
        color: selected ? "#E8F1EF" : "#FFFFFF"
        border.color: selected ? "#0F766E" : "#E4DDD0"
        border.width: 1
        Text {
            id: label
            anchors.centerIn: parent
            text: modelData.name
            textFormat: Text.PlainText
            font.family: "Roboto"
            font.pixelSize: 13
            font.weight: parent.selected ? Font.Bold : Font.Medium
            color: parent.selected ? "#0B5048" : "#1B1A17"
        }
        TapHandler { onTapped: row.chosen(modelData.key) }
    }
}
