// SPDX-License-Identifier: MIT
// The dashboard's 7/30-day toggle; `picked(days)` fires for every tap.
import QtQuick
import Velsa

Rectangle {
    id: toggle
    property int days: 30
    signal picked(int days)

    implicitWidth: segments.implicitWidth + 6
    implicitHeight: 32
    radius: height / 2
    color: "transparent"
    border.color: Theme.paperBorder
    border.width: 1

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: [7, 30]
            Rectangle {
                readonly property bool selected: modelData === toggle.days
                objectName: toggle.objectName + "." + modelData
                height: toggle.height - 6
                width: caption.implicitWidth + 20
                radius: height / 2
                color: selected ? Theme.tealWash : "transparent"
                Text {
                    id: caption
                    anchors.centerIn: parent
                    text: modelData + " days"
                    textFormat: Text.PlainText
                    font.family: Theme.sansFamily
                    font.pointSize: Theme.points(Theme.chip)
                    font.weight: parent.selected ? Font.Bold : Font.Medium
                    color: parent.selected ? Theme.paperTealDeep : Theme.paperMuted
                }
                TapHandler { onTapped: toggle.picked(modelData) }
            }
        }
    }
}
