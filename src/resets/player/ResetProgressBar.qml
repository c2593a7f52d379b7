// SPDX-License-Identifier: MIT
// A 4-high rounded bar: track with the accent share filled.
import QtQuick

Rectangle {
    id: bar
    property var colors
    property real value: 0
    property string valueText: ""
    implicitHeight: 4
    radius: 2
    color: colors.track
    Accessible.role: Accessible.ProgressBar
    Accessible.name: valueText
    Rectangle {
        height: parent.height
        radius: 2
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        color: bar.colors.accent
    }
}
