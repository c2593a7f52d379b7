// SPDX-License-Identifier: MIT
// The invitation to speak when today has no check-in.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: empty
    signal speakTapped()
    objectName: "emptyToday"
    implicitHeight: column.implicitHeight + 56
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    component WaveGlyph: Row {
        id: glyph
        property real glyphHeight: 28
        spacing: 3
        Repeater {
            model: [0.4, 0.7, 1.0, 0.85, 0.55, 0.3, 0.5]
            Rectangle {
                width: 4
                height: glyph.glyphHeight * modelData
                radius: 2
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 24 }
        spacing: 0
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72; height: 72; radius: 36
            color: Theme.primaryContainer
            WaveGlyph { anchors.centerIn: parent; glyphHeight: 30 }
        }
        Item { width: 1; height: 18 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "You haven't checked in today"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.heading
            font.weight: Font.Bold
            color: Theme.ink
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Take a few seconds to say how you're feeling — it's how today's read gets built."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeight: 1.35
            font.pixelSize: Theme.bodyMedium
            color: Theme.slate
        }
        Item { width: 1; height: 20 }
        VelsaButton {  // amber, with the microphone
            id: speak
            objectName: "speakNow"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Speak now"
            leftPadding: 22; rightPadding: 22
            contentItem: Row {
                spacing: 8
                IconMark { kind: "mic"; color: Theme.white; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: speak.text
                    textFormat: Text.PlainText
                    font: speak.font
                    color: Theme.white
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                radius: Theme.buttonRadius
                color: speak.down ? Qt.darker(Theme.amber, 1.12) : Theme.amber
            }
            onClicked: empty.speakTapped()
        }
    }
}
