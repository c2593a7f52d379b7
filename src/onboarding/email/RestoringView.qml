// SPDX-License-Identifier: MIT
// Shown while a returning account's check-ins come back: the speaking orb, a welcome and a
// spinner. No controls.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: view
    objectName: "restoringView"

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 0
        KivoOrb { size: 76; orbState: KivoOrbState.Speaking; anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: 28 }
        Text {
            width: parent.width
            text: "Welcome back."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.sceneTitle; font.weight: Font.Bold; font.letterSpacing: -0.5
            color: Theme.ink
        }
        Item { width: 1; height: 10 }
        Text {
            width: Math.min(parent.width, 290)
            anchors.horizontalCenter: parent.horizontalCenter
            text: "I recognize you — bringing your check-ins back to this phone. This only takes a moment."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pointSize: Theme.points(Theme.subtitle)
            lineHeight: 1.4
            color: Theme.slate
        }
        Item { width: 1; height: 26 }
        EmailSpinner { width: 22; height: 22; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
