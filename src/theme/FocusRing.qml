// SPDX-License-Identifier: MIT
// The app's one focus ring, drawn above everything (popups included) around the control the
// keyboard moved focus to; `keys` (the frame's KeyboardFocus) places it.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: ring
    required property KeyboardFocus keys
    readonly property real gap: Theme.focusRingGap + Theme.focusRingWidth
    parent: Overlay.overlay
    z: 1000000
    visible: keys.ringItem !== null && keys.ringRect.width > 0
    x: keys.ringRect.x - gap
    y: keys.ringRect.y - gap
    width: keys.ringRect.width + 2 * gap
    height: keys.ringRect.height + 2 * gap

    Rectangle {
        anchors.fill: parent
        anchors.margins: -Theme.focusRingWidth
        radius: ring.keys.ringRadius + ring.gap + Theme.focusRingWidth
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusHalo
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: ring.keys.ringRadius + ring.gap
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing
    }
}
