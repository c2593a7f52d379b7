// SPDX-License-Identifier: MIT
// The Day / Week / Month switch of the detail page's cycle chart.
import QtQuick
import Velsa

Rectangle {
    id: toggle
    property string current: "day"
    signal picked(string value)

    width: parent ? parent.width : 300
    height: 40
    radius: height / 2
    color: Theme.primaryContainer

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 4
        Repeater {
            model: [{ value: "day", text: "Day" }, { value: "week", text: "Week" }, { value: "month", text: "Month" }]
            delegate: Item {
                required property var modelData
                readonly property bool chosen: toggle.current === modelData.value
                objectName: "range_" + modelData.value
                width: row.width / 3
                height: row.height
                // A soft shadow under the chosen segment.
                Rectangle {
                    visible: parent.chosen
                    x: 0; y: 1.5
                    width: parent.width; height: parent.height
                    radius: height / 2
                    color: Theme.shadowSoft
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: parent.chosen ? Theme.white : "transparent"
                }
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData.text
                    textFormat: Text.PlainText
                    font.family: Theme.sansFamily
                    font.pixelSize: Theme.bodyMedium
                    font.weight: Font.DemiBold
                    color: parent.chosen ? Theme.onPrimaryContainer : Theme.slate
                }
                TapHandler { onTapped: toggle.picked(parent.modelData.value) }
            }
        }
    }
}
