// SPDX-License-Identifier: MIT
// The sigh's orb: 230 × 230, swelling with the level.
import QtQuick
import Velsa

Item {
    property real level: 0
    property bool reduceMotion: false
    implicitWidth: 230
    implicitHeight: 230
    Accessible.ignored: true
    SighOrbPainter {
        anchors.centerIn: parent
        width: implicitWidth; height: implicitHeight
        level: parent.reduceMotion ? 0.5 : Math.max(0, Math.min(1, parent.level))
    }
}
