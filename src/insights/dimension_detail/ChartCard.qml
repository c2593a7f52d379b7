// SPDX-License-Identifier: MIT
// The cycle chart in its card, with its legend, or the note when there is nothing to chart.
import QtQuick
import Velsa

Rectangle {
    id: card
    property var chart
    property bool hasData: false
    property bool hasMean: false
    property bool hasBand: false
    property string summary

    width: parent ? parent.width : 300
    height: hasData ? body.implicitHeight + 32 : note.implicitHeight + 96
    radius: 16
    color: Theme.white
    border.color: Theme.outline
    border.width: 1

    Text {
        id: note
        visible: !card.hasData
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "No history yet — log a few more times."
        textFormat: Text.PlainText
        font.family: Theme.sansFamily
        font.pointSize: Theme.points(Theme.note)
        color: Theme.slate
    }
    Column {
        id: body
        visible: card.hasData
        x: 16; y: 16
        width: parent.width - 32
        spacing: 10
        DashCanvas {
            objectName: "cycleChart"
            width: parent.width
            height: 160
            chart: card.hasData ? card.chart : undefined
            Accessible.role: Accessible.Chart
            Accessible.name: card.summary
        }
        Row {
            spacing: 14
            Legend { label: "You"; color: Theme.primary }
            Legend { visible: card.hasMean; label: "Your baseline"; color: Theme.tealLight; thin: true }
            Legend { visible: card.hasBand; label: "Your usual range"; boxed: true }
        }
    }
}
