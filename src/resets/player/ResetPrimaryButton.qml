// SPDX-License-Identifier: MIT
// The page's one stadium-shaped button: Begin, Stop, Begin again.
import QtQuick
import Velsa

Rectangle {
    id: button
    property var colors
    property string label
    signal pressed()
    function takeFocus() { area.forceActiveFocus() }
    objectName: "resetPrimaryButton"
    implicitHeight: 56
    radius: height / 2
    color: colors.accent
    Text {
        anchors.centerIn: parent
        text: button.label
        font.pixelSize: Theme.heading
        font.weight: 800
        color: button.colors.onAccent
    }
    PressArea { id: area; anchors.fill: parent; text: button.label; onClicked: button.pressed() }
}
