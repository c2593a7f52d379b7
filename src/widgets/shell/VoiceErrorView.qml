// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    id: view
    property string text
    spacing: 14
    OverlayBadge { mark: "warning"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Something held it back"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: 26
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        width: parent.width
        text: view.text
        textFormat: Text.PlainText
        color: Theme.cream
        opacity: 0.8
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
