// SPDX-License-Identifier: MIT
// A goal or "SOS" tag on a reset row; amber when highlighted, teal otherwise.
import QtQuick

Rectangle {
    property string label
    property bool highlighted: false
    implicitWidth: tagText.implicitWidth + 20
    implicitHeight: tagText.implicitHeight + 10
    radius: height / 2
    color: highlighted ? "#FBEFD3" : "#E8F1EF"
    Text {
        id: tagText
        anchors.centerIn: parent
        text: parent.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 600
        color: parent.highlighted ? "#B45309" : "#0F766E"
    }
}
