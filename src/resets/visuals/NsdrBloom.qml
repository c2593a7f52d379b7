// SPDX-License-Identifier: MIT
// The rest's bloom, 210 × 210, pulsing on its own 6-s clock; still at its fullest with
// reduced motion, and held where it is while the reset is paused.
import QtQuick
import Velsa

Item {
    id: bloom
    property bool reduceMotion: false
    property bool paused: false
    readonly property bool still: reduceMotion || MotionSettings.reduceMotion
    property real pulse: 0
    implicitWidth: 210
    implicitHeight: 210
    Accessible.ignored: true
    NumberAnimation on pulse {
        id: pulseAnimation
        from: 0; to: 1; duration: 6000
        loops: Animation.Infinite
        running: !bloom.still
        paused: running && bloom.paused
    }
    BloomPainter {
        anchors.centerIn: parent
        width: implicitWidth; height: implicitHeight
        pulse: bloom.still ? 0.5 : bloom.pulse
    }
}
