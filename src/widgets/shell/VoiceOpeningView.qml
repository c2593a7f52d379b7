// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    spacing: 10
    Text {
        width: parent.width
        text: "Getting ready…"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: 26
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        width: parent.width
        text: "I'll start listening in a moment."
        textFormat: Text.PlainText
        color: Theme.cream
        opacity: 0.8
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
