// SPDX-License-Identifier: MIT
// Third onboarding step: asks to turn the microphone on, then goes on whatever the answer.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "micPrimeScene"
    property var onDone: null
    property alias recorderSource: micState.recorderSource
    property alias pageState: micState
    MicPrimeSceneState { id: micState; onDone: if (page.onDone) page.onDone() }
    background: Rectangle { color: Theme.background }

    AdaptiveContent {
        anchors.fill: parent
        anchors.leftMargin: 30; anchors.rightMargin: 30; anchors.topMargin: 70; anchors.bottomMargin: 34
        maxWidth: 680
        implicitHeight: 0 // sized by the page, not by its content

        Column {
            id: top
            width: parent.width
            anchors.top: parent.top
            anchors.bottom: enableButton.top
            Item { width: 1; height: Math.max(0, (top.height - intro.height) / 2) }
            Column {
                id: intro
                width: parent.width
                Rectangle {
                    width: 84; height: 84; radius: 26
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: Theme.primaryContainer
                    border.width: 1; border.color: Theme.tealBorder
                    IconMark { anchors.centerIn: parent; width: 38; height: 38; kind: "mic"; color: Theme.primary }
                }
                Item { width: 1; height: 24 }
                Text {
                    width: parent.width
                    text: "Let's turn on your voice"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.sceneTitleSmall; font.weight: Font.Bold; font.letterSpacing: -0.5
                    color: Theme.ink
                }
                Item { width: 1; height: 12 }
                Text {
                    width: parent.width
                    text: "Find a quiet spot and say a sentence or two — the more you say, the better I learn your voice."
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    font.pointSize: Theme.points(Theme.sceneLead); font.letterSpacing: -0.1
                    lineHeight: 1.4
                    color: Theme.slate
                }
            }
        }
        SceneButton {
            id: enableButton
            objectName: "enableMicButton"
            anchors.bottom: muteHint.top; anchors.bottomMargin: 14
            width: parent.width
            text: micState.busy ? "Enabling…" : "Enable microphone"
            iconKind: micState.busy ? "" : "mic"
            enabled: !micState.busy
            onClicked: micState.grant()
        }
        Text {
            id: muteHint
            anchors.bottom: parent.bottom
            width: parent.width
            text: "You can mute me any time in Settings."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.caption; font.weight: Font.Medium
            color: Theme.slate
        }
    }
    Component.onCompleted: enableButton.forceActiveFocus()
}
