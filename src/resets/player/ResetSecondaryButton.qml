// SPDX-License-Identifier: MIT
// The quieter stadium beside the primary button: "Stop" while a reset is paused.
import QtQuick
import Velsa

Rectangle {
    id: button
    property var colors
    property string label
    signal pressed()
    implicitHeight: 56
    radius: height / 2
    color: "transparent"
    border.width: 1.5
    border.color: Qt.rgba(colors.chrome.r, colors.chrome.g, colors.chrome.b, 0.5 * colors.chrome.a)
    Text {
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.heading
        font.weight: 700
        color: button.colors.ink
    }
    PressArea { anchors.fill: parent; text: button.label; onClicked: button.pressed() }
}
