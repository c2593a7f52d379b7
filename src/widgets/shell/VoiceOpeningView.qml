// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    property bool tight: false
    spacing: tight ? 4 : 10
    Text {
        width: parent.width
        text: "Getting ready…"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: parent.tight ? Theme.headingCompact : Theme.sceneTitle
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
        font.pixelSize: parent.tight ? Theme.caption : Theme.subtitle
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
