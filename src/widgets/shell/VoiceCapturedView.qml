// SPDX-License-Identifier: MIT
import QtQuick

Column {
    spacing: 14
    OverlayBadge { mark: "check"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Got it — thank you"
        textFormat: Text.PlainText
        color: "#FBF8F1"
        font.pixelSize: 26
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
