// SPDX-License-Identifier: MIT
// Stands in for the voice check-in overlay until it exists: a dark layer with a close button.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: overlay
    objectName: "checkInOverlayStandIn"
    signal closeRequested()
    gradient: Gradient {
        GradientStop { position: 0; color: Theme.overlayTop }
        GradientStop { position: 1; color: Theme.overlayBottom }
    }
    MouseArea { anchors.fill: parent }
    VelsaButton {
        objectName: "closeCheckIn"
        anchors.centerIn: parent
        variant: "tonal"
        text: "Close"
        onClicked: overlay.closeRequested()
    }
}
