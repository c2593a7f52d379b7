// SPDX-License-Identifier: MIT
// Box breathing: a breathing square and a dot tracing the outline, 190 × 190.
import QtQuick
import Velsa

Item {
    property real level: 0
    property int side: -1
    property real edgeProgress: 0
    property bool reduceMotion: false
    implicitWidth: 190
    implicitHeight: 190
    Accessible.ignored: true
    BoxTracerPainter {
        anchors.centerIn: parent
        width: implicitWidth; height: implicitHeight
        level: parent.reduceMotion ? 0.5 : Math.max(0, Math.min(1, parent.level))
        side: parent.side
        edgeProgress: parent.reduceMotion ? 0 : Math.max(0, Math.min(1, parent.edgeProgress))
    }
}
