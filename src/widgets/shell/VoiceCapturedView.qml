// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    property bool tight: false
    spacing: tight ? 6 : 14
    OverlayBadge { size: parent.tight ? 44 : 76; mark: "check"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Got it — thank you"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: parent.tight ? Theme.headingCompact : Theme.sceneTitle
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
