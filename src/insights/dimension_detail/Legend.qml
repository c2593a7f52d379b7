// SPDX-License-Identifier: MIT
// One legend entry of the cycle chart: a swatch (a thin bar or an outlined box) and its label.
import QtQuick
import Velsa

Row {
    id: entry
    property color color: Theme.primary
    property string label
    property bool boxed: false
    property bool thin: false
    spacing: 6
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: entry.boxed ? 14 : 16
        height: entry.boxed ? 9 : (entry.thin ? 2 : 3)
        radius: 2
        color: entry.boxed ? Theme.primaryContainer : entry.color
        border.width: entry.boxed ? 1 : 0
        border.color: Theme.tealLight
    }
    Text {
        text: entry.label
        textFormat: Text.PlainText
        font.family: Theme.sansFamily
        font.pixelSize: Theme.bodySmall
        color: Theme.slate
    }
}
