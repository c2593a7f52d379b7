// SPDX-License-Identifier: MIT
// Shown when a reset finishes: the done texts, the check-in button and "Back to resets".
import QtQuick
import Velsa

ResetBackground {
    id: overlay
    property var colors
    property string title
    property string body
    signal checkIn()
    signal close()
    dark: colors.dark
    MouseArea { anchors.fill: parent } // covers the page below
    // The check-in is the one thing to do next: it takes focus when the overlay shows.
    onVisibleChanged: if (visible) checkInButton.forceActiveFocus()

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 0
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: overlay.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.serifFamily
            font.pixelSize: Theme.figure
            font.weight: 500
            font.letterSpacing: -0.34
            lineHeight: 1.1
            color: overlay.colors.ink
        }
        Item { width: 1; height: 14 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: overlay.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.subtitle
            lineHeight: 1.55
            color: overlay.colors.body
        }
        Item { width: 1; height: 24 }
        Rectangle {
            id: checkInTarget
            objectName: "resetCheckIn"
            anchors.horizontalCenter: parent.horizontalCenter
            width: checkInColumn.implicitWidth + 24
            height: checkInColumn.implicitHeight + 16
            radius: 20
            color: "transparent"
            Column {
                id: checkInColumn
                anchors.centerIn: parent
                spacing: 10
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 66; height: 66
                    Rectangle { // soft shadow, 8 below
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: 8
                        width: 90; height: 90; radius: 45
                        gradient: null
                        color: "transparent"
                        Rectangle { anchors.centerIn: parent; width: 76; height: 76; radius: 38; color: Theme.resetAmber; opacity: 0.16 }
                        Rectangle { anchors.centerIn: parent; width: 68; height: 68; radius: 34; color: Theme.resetAmber; opacity: 0.2 }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 33
                        color: Theme.resetAmber
                        ResetGlyph { anchors.centerIn: parent; width: 30; height: 30; kind: "mic"; color: Theme.resetOnAmber }
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tell me how you feel now"
                    font.pixelSize: Theme.subtitle
                    font.weight: 700
                    color: overlay.colors.ink
                }
            }
            PressArea {
                id: checkInButton
                anchors.fill: parent
                text: "Tell me how you feel now. Starts a voice check-in."
                onClicked: overlay.checkIn()
            }
        }
        Item { width: 1; height: 22 }
        Text {
            objectName: "resetBackToResets"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Back to resets"
            font.pixelSize: Theme.bodyMedium
            font.weight: 600
            font.underline: true
            color: overlay.colors.chrome
            PressArea { anchors.fill: parent; anchors.margins: -8; text: parent.text; onClicked: overlay.close() }
        }
    }
}
