// SPDX-License-Identifier: MIT
// The amber "End" pill of the live panel, small in the compact panel and large when expanded.
import QtQuick
import Velsa

Rectangle {
    id: pill
    property bool large: false
    signal tapped()
    width: large ? 120 : 56
    height: large ? 48 : 28
    radius: height / 2
    color: tap.pressed ? Qt.darker(Theme.amber, 1.12) : Theme.amber

    Text {
        anchors.centerIn: parent
        text: "End"
        textFormat: Text.PlainText
        color: Theme.overlayBottom
        font.pixelSize: pill.large ? Theme.lead : Theme.caption
        font.weight: Font.DemiBold
        font.capitalization: Font.MixedCase
    }
    MouseArea { id: tap; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: pill.tapped() }
}
