// SPDX-License-Identifier: MIT
// Close button at the left, voice pill at the right; "Paused" between them while a check-in
// has held the reset still.
import QtQuick
import Velsa

Item {
    id: header
    property var colors
    property bool voiceEnabled: true
    property bool paused: false
    signal close()
    signal toggleVoice()
    implicitHeight: 36

    Rectangle {
        objectName: "resetClose"
        width: 36; height: 36; radius: 18
        color: header.colors.chip
        ResetGlyph { anchors.centerIn: parent; width: 20; height: 20; kind: "close"; color: header.colors.chrome }
        PressArea { anchors.fill: parent; text: "Close this reset"; onClicked: header.close() }
    }
    Rectangle {
        objectName: "resetPausedChip"
        visible: header.paused
        anchors.centerIn: parent
        width: pausedRow.implicitWidth + 24
        height: pausedRow.implicitHeight + 12
        radius: height / 2
        color: header.colors.chip
        Row {
            id: pausedRow
            anchors.centerIn: parent
            spacing: 7
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Repeater {
                    model: 2
                    Rectangle { width: 3; height: 10; radius: 1; color: header.colors.ink }
                }
            }
            Text {
                text: "Paused"
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.weight: 700
                color: header.colors.ink
            }
        }
    }
    Rectangle {
        objectName: "resetVoicePill"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: pillRow.implicitWidth + 28
        height: pillRow.implicitHeight + 14
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(header.colors.chrome.r, header.colors.chrome.g, header.colors.chrome.b, 0.3 * header.colors.chrome.a)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 7
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: header.voiceEnabled ? Theme.resetAmber : Theme.resetVoiceOff
            }
            Text {
                text: header.voiceEnabled ? "Voice on" : "Voice off"
                font.pixelSize: Theme.caption
                font.weight: 600
                color: header.colors.chrome
            }
        }
        PressArea {
            anchors.fill: parent
            text: header.voiceEnabled ? "Voice guidance on" : "Voice guidance off"
            onClicked: header.toggleVoice()
        }
    }
}
