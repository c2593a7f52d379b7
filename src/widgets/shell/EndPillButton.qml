// SPDX-License-Identifier: MIT
// The amber "End" pill of the live panel, small in the compact panel and large when expanded.
import QtQuick
import QtQuick.Controls
import Velsa

AbstractButton {
    id: pill
    property bool large: false
    signal tapped()
    width: large ? 120 : 56
    height: large ? 48 : 28
    text: "End"
    Accessible.name: text
    onClicked: pill.tapped()

    background: Rectangle {
        radius: height / 2
        color: pill.down ? Qt.darker(Theme.amber, 1.12) : Theme.amber
    }
    contentItem: Text {
        text: pill.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.overlayBottom
        font.pixelSize: pill.large ? Theme.lead : Theme.caption
        font.weight: Font.DemiBold
        font.capitalization: Font.MixedCase
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
