// SPDX-License-Identifier: MIT
// The 30-day progression: its one-line reading and its chart, both in the reading's colour.
import QtQuick
import Velsa

Rectangle {
    id: card
    property var chart
    property string readText
    property string readIcon
    property color readColor: Theme.slate
    property string summary

    width: parent ? parent.width : 300
    height: body.implicitHeight + 32
    radius: 16
    color: Theme.white
    border.color: Theme.outline
    border.width: 1

    Column {
        id: body
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12
        Row {
            spacing: 7
            GlyphIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                kind: card.readIcon
                color: card.readColor
            }
            Text {
                objectName: "progressionRead"
                text: card.readText
                textFormat: Text.PlainText
                font.family: Theme.sansFamily
                font.pixelSize: Theme.subtitle
                font.bold: true
                font.letterSpacing: -0.2
                color: card.readColor
            }
        }
        DashCanvas {
            objectName: "progressionChart"
            width: parent.width
            height: 120
            chart: card.chart
            Accessible.role: Accessible.Chart
            Accessible.name: card.summary
        }
    }
}
