// SPDX-License-Identifier: MIT
// Phase label, instruction, countdown and round text in fixed-height boxes.
import QtQuick
import Velsa

Column {
    id: readout
    property var colors
    property string label
    property string instruction
    property string countdown
    property string roundText
    property bool showCounter: true
    width: 320

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: readout.label
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.figure
        font.weight: 700
        lineHeight: 1.25
        color: readout.colors.ink
    }
    Item { width: 1; height: 4 }
    Item {
        width: parent.width; height: 24
        Text {
            anchors.centerIn: parent
            text: readout.instruction
            textFormat: Text.PlainText
            font.pixelSize: Theme.heading
            color: readout.colors.body
        }
    }
    Item {
        visible: readout.showCounter
        width: parent.width; height: 62
        Text {
            objectName: "resetCountdown"
            anchors.centerIn: parent
            text: readout.countdown
            textFormat: Text.PlainText
            font.pixelSize: Theme.countdown
            font.weight: 800
            lineHeight: 1.1
            color: readout.colors.counter
        }
    }
    Item {
        width: parent.width; height: 20
        Text {
            anchors.centerIn: parent
            text: readout.roundText
            textFormat: Text.PlainText
            font.pixelSize: Theme.subtitle
            color: readout.colors.faint
        }
    }
}
