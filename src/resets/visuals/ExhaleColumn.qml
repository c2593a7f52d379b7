// SPDX-License-Identifier: MIT
// Extended exhale: a 64 × 210 pill filled from the bottom by the level.
import QtQuick
import Velsa

Rectangle {
    id: column
    property real level: 0
    property bool reduceMotion: false
    readonly property real shownLevel: reduceMotion ? 0.5 : Math.max(0, Math.min(1, level))
    implicitWidth: 64
    implicitHeight: 210
    radius: 32
    color: Theme.resetWash
    border.width: 1
    border.color: Theme.resetTrack
    clip: true
    Accessible.ignored: true
    Rectangle {
        objectName: "exhaleFill"
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * (0.08 + 0.88 * column.shownLevel)
        radius: 32
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.resetTealBright }
            GradientStop { position: 1; color: Theme.primary }
        }
    }
}
