// SPDX-License-Identifier: MIT
// One side of the comparison: its label, an edit mark and the time.
import QtQuick
import Velsa

Rectangle {
    id: card
    property string label
    property string time
    signal tapped()
    function takeFocus() { pressArea.forceActiveFocus() }

    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: Theme.white
    border.color: Theme.outline
    border.width: 1

    Column {
        id: column
        x: 14; y: 14
        width: parent.width - 28
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(caps.implicitHeight, 16)
            Text {
                id: caps
                anchors.verticalCenter: parent.verticalCenter
                text: card.label.toUpperCase()
                textFormat: Text.PlainText
                font.family: Theme.sansFamily
                font.pixelSize: Theme.bodySmall
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Theme.slate
            }
            GlyphIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: "edit"
                size: 16
                color: Theme.slate
            }
        }
        Text {
            text: card.time
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.headingSmall
            font.bold: true
            color: Theme.ink
        }
    }
    PressArea { id: pressArea; anchors.fill: parent; text: "Change " + card.label + ", " + card.time; onClicked: card.tapped() }
}
