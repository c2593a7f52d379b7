// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    spacing: 14
    OverlayBadge { mark: "wave"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Reading your voice…"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: 26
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
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
