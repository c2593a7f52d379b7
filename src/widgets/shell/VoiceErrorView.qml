// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Column {
    id: view
    property bool tight: false
    property string text
    spacing: tight ? 6 : 14
    OverlayBadge { size: parent.tight ? 44 : 76; mark: "warning"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Something held it back"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: parent.tight ? Theme.headingCompact : Theme.sceneTitle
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
        font.pixelSize: parent.tight ? Theme.caption : Theme.subtitle
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
