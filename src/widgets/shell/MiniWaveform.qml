// SPDX-License-Identifier: MIT
// Six rounded bars in a 14-px box, their heights given in px; a change animates over 120 ms.
import QtQuick
import Velsa

Row {
    id: wave
    property var heights: []
    property string tone: "idle"  // "owner", "other" or "idle"
    readonly property color barColor: tone === "owner" ? Theme.amber : tone === "other" ? Theme.cream : Theme.overlayMutedTeal
    height: 14
    spacing: 2

    Repeater {
        model: wave.heights.length
        Item {
            required property int index
            width: 3
            height: 14
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: wave.heights[parent.index] ?? 3
                radius: 1.5
                color: wave.barColor
                Behavior on height { NumberAnimation { duration: 120 } }
            }
        }
    }
}
