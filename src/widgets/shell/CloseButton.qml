// SPDX-License-Identifier: MIT
// A round close button on the overlay's dark ground.
import QtQuick
import Velsa

Item {
    id: button
    signal tapped()
    property int size: 44
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.cream
        opacity: tap.pressed ? 0.22 : 0.12
    }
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
    MouseArea { id: tap; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: button.tapped() }
}
