// SPDX-License-Identifier: MIT
// Orienting: a disc sliding along a line to where the eyes should rest, 260 × 70.
import QtQuick
import Velsa

Item {
    id: track
    property int position: -1
    property bool reduceMotion: false
    implicitWidth: 260
    implicitHeight: 70
    Accessible.ignored: true
    Rectangle { x: 10; y: 34; width: 240; height: 2; radius: 2; color: Theme.resetTrack }
    Item {
        id: disc
        objectName: "orientingDisc"
        width: 28; height: 28
        y: 21
        x: [10, 222, 60, 116][track.position] !== undefined ? [10, 222, 60, 116][track.position] : 116
        Behavior on x { enabled: !track.reduceMotion; NumberAnimation { duration: 1400; easing.type: Easing.InOutQuad } }
        Rectangle { anchors.centerIn: parent; anchors.verticalCenterOffset: 6; width: 36; height: 36; radius: 18; color: Theme.resetAmber; opacity: 0.18 }
        Rectangle { anchors.fill: parent; radius: 14; color: Theme.resetAmber }
    }
}
