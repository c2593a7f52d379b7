// SPDX-License-Identifier: MIT
// A goal or "SOS" tag on a reset row; amber when highlighted, teal otherwise.
import QtQuick
import Velsa

Rectangle {
    property string label
    property bool highlighted: false
    implicitWidth: tagText.implicitWidth + 20
    implicitHeight: tagText.implicitHeight + 10
    radius: height / 2
    color: highlighted ? Theme.amberWash : Theme.tealWash
    Text {
        id: tagText
        anchors.centerIn: parent
        text: parent.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        font.weight: 600
        color: parent.highlighted ? Theme.toneGentle : Theme.primary
    }
}
