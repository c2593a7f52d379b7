// SPDX-License-Identifier: MIT
// Kivo is typing: the speaking orb and three amber dots bouncing one after another.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: root
    property real t: 0
    width: parent ? parent.width : implicitWidth
    implicitHeight: 4 + Math.max(orb.height, bubble.height)

    NumberAnimation on t { from: 0; to: 1; duration: 1100; loops: Animation.Infinite; running: root.visible }

    KivoOrb {
        id: orb
        size: 30
        orbState: KivoOrbState.Speaking
        y: 4 + Math.max(0, bubble.height - height)
    }
    Item {
        id: bubble
        x: orb.width + 9
        y: 4 + Math.max(0, orb.height - height)
        width: 15 * 2 + 3 * 7 + 2 * 4
        height: 13 * 2 + 7
        BubbleShape { anchors.fill: parent; fill: Theme.secondaryContainer; stroke: Theme.amberBorder; sharpTopLeft: true }
        Repeater {
            model: 3
            Rectangle {
                required property int index
                readonly property real p: ((root.t - 0.16 * index) % 1 + 1) % 1
                readonly property real w: p < 0.5 ? 2 * p : 2 * (1 - p)
                x: 15 + index * 11
                y: 13 - 3 * w
                width: 7; height: 7; radius: 3.5
                color: Theme.amberDeep
                opacity: 0.35 + 0.65 * w
            }
        }
    }
}
