// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    property bool tight: false
    spacing: tight ? 6 : 14
    OverlayBadge { size: parent.tight ? 44 : 76; mark: "wave"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Reading your voice…"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: parent.tight ? Theme.headingCompact : Theme.sceneTitle
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        width: parent.width
        text: "Pulling out your markers — one moment."
        textFormat: Text.PlainText
        color: Theme.cream
        opacity: 0.8
        font.pixelSize: parent.tight ? Theme.caption : Theme.subtitle
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
