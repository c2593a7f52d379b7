// SPDX-License-Identifier: MIT
// Coherent breathing: three rings of dots around a centre dot, 240 × 240.
import QtQuick
import Velsa

Item {
    property real level: 0
    property bool reduceMotion: false
    implicitWidth: 240
    implicitHeight: 240
    Accessible.ignored: true
    CoherentRingsPainter {
        anchors.centerIn: parent
        width: implicitWidth; height: implicitHeight
        level: parent.reduceMotion ? 0.5 : Math.max(0, Math.min(1, parent.level))
    }
}
