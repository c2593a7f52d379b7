// SPDX-License-Identifier: MIT
// What drove the reading: a heading and one dotted row per phrase.
import QtQuick
import Velsa

Column {
    id: block
    property var drivers: []
    width: parent ? parent.width : 300
    spacing: 8

    Text {
        text: "What's been shaping it"
        textFormat: Text.PlainText
        font.family: Theme.sansFamily
        font.pixelSize: Theme.caption
        font.bold: true
        font.letterSpacing: 0.4
        color: Theme.slate
        bottomPadding: 4
    }
    Repeater {
        model: block.drivers
        delegate: Row {
            required property string modelData
            width: block.width
            spacing: 10
            Rectangle {
                width: 6; height: 6; radius: 3
                y: phrase.font.pixelSize * 1.4 / 2 - 3
                color: Theme.primary
            }
            Text {
                id: phrase
                width: parent.width - 16
                text: parent.modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.family: Theme.sansFamily
                font.pixelSize: Theme.bodyMedium
                color: Theme.ink
            }
        }
    }
}
