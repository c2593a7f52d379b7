// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    spacing: 14
    OverlayBadge { mark: "check"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Got it — thank you"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: 26
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
