// SPDX-License-Identifier: MIT
// A chat bubble: Kivo's (amber, orb at the start) or the user's (teal, at the end); with
// `listening`, the running bar glyph and "Listening…" in place of the text.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: root
    enum BubbleWho { User, Kivo }
    property int who: ConversationBubble.BubbleWho.Kivo
    property string text: ""
    property bool listening: false
    readonly property bool kivo: who === ConversationBubble.BubbleWho.Kivo
    readonly property color inkColor: kivo ? Theme.amberInk : Theme.onPrimaryContainer
    readonly property real maxBubble: (Window.window ? Window.window.width : width) * 0.78

    width: parent ? parent.width : implicitWidth
    implicitHeight: 4 + Math.max(bubble.height, kivo ? 32 : 0)

    KivoOrb {
        id: orb
        visible: root.kivo
        size: 30
        orbState: KivoOrbState.Idle
        x: 0
        y: 4 + 2
    }

    Item {
        id: bubble
        y: 4
        readonly property real room: root.width - 40 - (root.kivo ? 30 + 9 : 0)
        width: Math.min(content.implicitWidth + 28, room, root.maxBubble)
        height: content.implicitHeight + 22
        x: root.kivo ? 30 + 9 : root.width - width
        BubbleShape {
            anchors.fill: parent
            fill: root.kivo ? Theme.secondaryContainer : Theme.primaryContainer
            stroke: root.kivo ? Theme.amberBorder : Theme.tealBorder
            sharpTopLeft: root.kivo
        }

        Item {
            id: content
            x: 14; y: 11
            width: bubble.width - 28
            implicitWidth: root.listening ? listenRow.implicitWidth : label.implicitWidth
            implicitHeight: root.listening ? listenRow.implicitHeight : label.implicitHeight
            Row {
                id: listenRow
                visible: root.listening
                spacing: 8
                WaveGlyph { bars: 9; color: Theme.primary; glyphHeight: 18; animate: root.listening; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Listening…"
                    font.pointSize: Theme.points(Theme.note); font.weight: Font.DemiBold
                    color: Qt.rgba(root.inkColor.r, root.inkColor.g, root.inkColor.b, 0.7)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                id: label
                visible: !root.listening
                width: Math.min(implicitWidth, content.width)
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.subtitle; font.weight: Font.Medium
                lineHeight: 1.42
                color: root.inkColor
            }
        }
    }
}
