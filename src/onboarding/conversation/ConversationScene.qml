// SPDX-License-Identifier: MIT
// Last onboarding step: a short spoken conversation with Kivo, three answers recorded out loud,
// then "See my results" and the processing view until the flow opens the main shell.
// Give it `recorderSource` (a RecorderSource, the flow), `onboardingState` (appended to) and
// `onFinish` when it is created: the conversation starts as soon as the scene is complete.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: scene
    objectName: "conversationScene"
    property QtObject recorderSource: null
    property OnboardingState onboardingState: null
    property var onFinish: null
    property alias pageState: convo

    ConversationSceneState {
        id: convo
        recorderSource: scene.recorderSource
        onboardingState: scene.onboardingState
        onFinishRequested: if (scene.onFinish) scene.onFinish()
        onScrollToBottomRequested: scrollDelay.restart()
        // the typing bubble at the end of the list stays in view too
        onPhaseChanged: if (phase === ConversationSceneState.Typing) scrollDelay.restart()
    }
    background: Rectangle { color: Theme.background }

    // The list moves to its end once the new bubble has been laid out (about a frame later).
    Timer { id: scrollDelay; interval: 16; onTriggered: scene.scrollToBottom() }
    NumberAnimation { id: scrollAnim; target: list; property: "contentY"; duration: 280; easing.type: Easing.OutQuad }
    function scrollToBottom() {
        const end = Math.max(list.originY - list.topMargin,
                             list.originY + list.contentHeight + list.bottomMargin - list.height);
        if (Math.abs(end - list.contentY) < 0.5) return;
        scrollAnim.stop();
        scrollAnim.from = list.contentY;
        scrollAnim.to = end;
        scrollAnim.start();
    }

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: 680
        implicitHeight: 0
        visible: !convo.finishing

        Item {
            id: headerBar
            width: parent.width
            height: 66
            Item {
                id: orbSlot
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                width: 36; height: 36
                KivoOrb { anchors.centerIn: parent; size: 36; orbState: convo.orbState }
            }
            Column {
                anchors.left: orbSlot.right; anchors.leftMargin: 11
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    text: "Kivo"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyLarge; font.weight: Font.Bold; font.letterSpacing: -0.2
                    color: Theme.ink
                }
                Text {
                    objectName: "conversationStatus"
                    text: convo.statusLine
                    textFormat: Text.PlainText
                    font.pointSize: Theme.points(Theme.chip); font.weight: Font.Medium
                    color: Theme.slate
                }
            }
            Row {
                objectName: "progressDots"
                Accessible.role: Accessible.StaticText
                Accessible.name: convo.progressName
                anchors.right: parent.right; anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        width: 7; height: 7; radius: 3.5
                        color: index < convo.answerCount ? Theme.primary : Theme.outline
                        Behavior on color { ColorAnimation { duration: 250 } }
                    }
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline }
        }

        ListView {
            id: list
            objectName: "conversationList"
            anchors.top: headerBar.bottom
            anchors.bottom: actionZone.top
            width: parent.width
            clip: true
            leftMargin: 14; rightMargin: 14; topMargin: 18; bottomMargin: 14
            boundsBehavior: Flickable.StopAtBounds
            model: convo.turnModel
            delegate: Item {
                id: turn
                required property int kind
                required property string text
                width: list.width - 28
                height: bubble.implicitHeight + 8
                ConversationBubble {
                    id: bubble
                    width: turn.width
                    who: turn.kind === ConversationTurnModel.Kivo ? ConversationBubble.BubbleWho.Kivo
                                                                   : ConversationBubble.BubbleWho.User
                    text: turn.text
                    listening: turn.kind === ConversationTurnModel.UserListening
                }
            }
            footer: Item {
                width: list.width - 28
                height: typing.visible ? typing.implicitHeight : 0
                TypingBubble { id: typing; width: parent.width; visible: convo.phase === ConversationSceneState.Typing }
            }
        }

        Rectangle {
            id: actionZone
            anchors.bottom: parent.bottom
            width: parent.width
            height: 12 + zone.height + 24
            color: Theme.white
            Rectangle { width: parent.width; height: 1; color: Theme.outline }
            Item {
                id: zone
                x: 22; y: 12
                width: parent.width - 44
                height: convo.phase === ConversationSceneState.Done ? seeResults.height : micColumn.height
                SceneButton {
                    id: seeResults
                    objectName: "seeResultsButton"
                    visible: convo.phase === ConversationSceneState.Done
                    width: parent.width
                    text: "See my results"
                    trailingChevron: true
                    onClicked: convo.seeResults()
                    // It takes the place (and the focus) of the microphone at the end.
                    onVisibleChanged: if (visible) forceActiveFocus()
                }
                Column {
                    id: micColumn
                    visible: !seeResults.visible
                    width: parent.width
                    MicButton {
                        id: micButton
                        objectName: "micButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        phase: convo.phase
                        onTapped: convo.tapMic()
                    }
                    Item { width: 1; height: 9 }
                    Text {
                        width: parent.width
                        text: convo.hint
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font.pointSize: Theme.points(Theme.note); font.weight: Font.DemiBold
                        color: Theme.slate
                    }
                }
            }
        }
    }

    ProcessingView {
        anchors.fill: parent
        visible: convo.finishing
    }

    // The microphone holds the focus from the start: it takes it whenever it can be pressed
    // again (each question), so Enter answers and Enter stops.
    Component.onCompleted: micButton.takeFocus()
}
