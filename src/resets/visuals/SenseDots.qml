// SPDX-License-Identifier: MIT
// Grounding: five numbered dots (5 to 1) and the count still to name below them.
import QtQuick
import Velsa

Column {
    id: dots
    property int step: 0
    property int remaining: 5
    property bool running: false
    property bool done: false
    spacing: 28
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        Repeater {
            model: 5
            Rectangle {
                objectName: "senseDot" + index
                readonly property bool filled: dots.done || (dots.running && index < dots.step)
                readonly property bool current: dots.running && index === dots.step
                width: 36; height: 36; radius: 18
                color: filled ? Theme.primary : (current ? Theme.resetAmber : Theme.resetBorder)
                Behavior on color { ColorAnimation { duration: 240 } }
                Text {
                    anchors.centerIn: parent
                    text: 5 - index
                    font.pixelSize: Theme.bodyMedium
                    font.weight: 700
                    color: parent.filled ? Theme.white : (parent.current ? Theme.resetOnAmber : Theme.resetMuted)
                }
            }
        }
    }
    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 120; height: 62
        Text {
            objectName: "senseCount"
            anchors.centerIn: parent
            visible: dots.running
            text: dots.remaining
            font.pixelSize: Theme.countdownLarge
            font.weight: 800
            lineHeight: 1
            color: Theme.resetOnAmber
        }
    }
}
