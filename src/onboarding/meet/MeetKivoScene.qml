// SPDX-License-Identifier: MIT
// First onboarding step: Kivo introduces itself in five spoken lines; "Nice to meet you"
// wakes up once the last line has been spoken.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "meetKivoScene"
    property var onNext: null
    property alias pageState: meetState
    MeetKivoSceneState { id: meetState }
    background: Rectangle { color: Theme.background }

    AdaptiveContent {
        anchors.fill: parent
        anchors.leftMargin: 30; anchors.rightMargin: 30; anchors.topMargin: 70; anchors.bottomMargin: 34
        maxWidth: 680
        implicitHeight: 0 // sized by the page, not by its content

        KivoOrb { id: orb; size: 76; orbState: KivoOrbState.Speaking }
        SpeakingLines {
            anchors.top: orb.bottom; anchors.topMargin: 30
            anchors.bottom: nextButton.top; anchors.bottomMargin: 16
            width: parent.width
            lines: meetState.lines
            onDone: function() { meetState.markReady(); }
        }
        SceneButton {
            id: nextButton
            objectName: "meetNextButton"
            anchors.bottom: parent.bottom
            width: parent.width
            text: "Nice to meet you"
            enabled: meetState.ready
            raised: meetState.ready
            opacity: meetState.ready ? 1 : 0.28
            Behavior on opacity { NumberAnimation { duration: 400 } }
            onClicked: if (page.onNext) page.onNext()
        }
    }
    // The scene's one action holds the focus from the start: the first Enter once it wakes
    // presses it.
    Component.onCompleted: nextButton.forceActiveFocus()
}
