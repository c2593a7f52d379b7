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
    color: "#F0FDFA"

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
                    color: "#140F172A"
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: parent.chosen ? "#FFFFFF" : "transparent"
                }
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData.text
                    textFormat: Text.PlainText
                    font.family: "Roboto"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: parent.chosen ? "#0D5F58" : "#64748B"
                }
                TapHandler { onTapped: toggle.picked(parent.modelData.value) }
            }
        }
    }
}
