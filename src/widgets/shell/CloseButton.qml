// SPDX-License-Identifier: MIT
// A round close button on the overlay's dark ground.
import QtQuick
import QtQuick.Controls
import Velsa

AbstractButton {
    id: button
    signal tapped()
    property int size: 44
    width: size
    height: size
    text: "Close"
    Accessible.name: text
    focusPolicy: Qt.StrongFocus
    onClicked: button.tapped()

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(Theme.cream.r, Theme.cream.g, Theme.cream.b, button.down ? 0.22 : 0.12)
    }
    contentItem: Item {
        Repeater {
            model: [45, -45]
            Rectangle {
                required property int modelData
                anchors.centerIn: parent
                width: button.size * 0.4
                height: 2
                radius: 1
                color: Theme.cream
                rotation: modelData
            }
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
