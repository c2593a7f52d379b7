// SPDX-License-Identifier: MIT
// Stands in for the resets tab until its page exists: a title and a back pill to "home".
// The real page reports a finished reset's hand-over through checkInAfterReset.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "resetsStandIn"
    signal back()
    signal checkInAfterReset(var handoff)
    background: Rectangle { color: Theme.background }

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: Theme.pageMaxWidth
        Row {
            x: 16; y: 16
            spacing: 12
            BackPill { tapAction: function () { page.back() } }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Resets"
                textFormat: Text.PlainText
                font.pixelSize: Theme.headlineSmall
                font.weight: Font.Bold
                color: Theme.ink
            }
        }
    }
}
