// SPDX-License-Identifier: MIT
// Second onboarding step: the e-mail address, a mailed code, and on a returning account the
// restoring view. `onDone` goes on to the microphone; `onRestored` finishes through restore.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "emailScene"
    property var onDone: null
    property var onRestored: null
    property alias pageState: emailState
    EmailSceneState {
        id: emailState
        emailText: emailField.text
        emailFocused: emailField.activeFocus
        onDone: if (page.onDone) page.onDone()
        onRestored: if (page.onRestored) page.onRestored()
    }
    background: Rectangle { color: Theme.background }

    RestoringView {
        anchors.fill: parent
        anchors.leftMargin: 30; anchors.rightMargin: 30
        visible: emailState.restoring
    }

    AdaptiveContent {
        anchors.fill: parent
        anchors.leftMargin: 30; anchors.rightMargin: 30; anchors.topMargin: 70; anchors.bottomMargin: 34
        maxWidth: 680
        implicitHeight: 0 // sized by the page, not by its content
        visible: !emailState.restoring

        Loader {
            anchors.fill: parent
            active: emailState.step === "code"
            visible: active
            sourceComponent: EmailCodeStep {
                email: emailState.email
                onVerify: function(code) { emailState.verify(code); }
                onResend: function() { emailState.resend(); }
                onBack: function() { emailState.backToEmail(); }
                busy: emailState.busy
                error: emailState.error
                cooldown: emailState.cooldown
            }
        }

        Item {
            id: emailStep
            objectName: "emailStep"
            anchors.fill: parent
            visible: emailState.step === "email"
            onVisibleChanged: if (visible) emailField.forceActiveFocus()

            Column {
                width: parent.width
                Rectangle {
                    width: 64; height: 64; radius: 20
                    color: Theme.primaryContainer
                    border.width: 1; border.color: Theme.tealBorder
                    EmailGlyph { anchors.centerIn: parent; width: 30; height: 30; kind: "mail"; color: Theme.primary }
                }
                Item { width: 1; height: 28 }
                Text {
                    width: parent.width
                    text: "Where can I reach you?"
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.headlineMedium; font.weight: Font.Bold; font.letterSpacing: -0.6
                    color: Theme.ink
                }
                Item { width: 1; height: 10 }
                Text {
                    width: parent.width
                    text: "I'll send a six-digit code to make sure it's yours. Never shared."
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pointSize: Theme.points(Theme.sceneLead)
                    lineHeight: 1.4
                    color: Theme.slate
                }
                Item { width: 1; height: 26 }
                // The field is the whole box (the box is its background), so a tap anywhere on
                // it focuses the field and the focus ring follows the box.
                TextField {
                    id: emailField
                    objectName: "emailField"
                    width: parent.width; height: 54
                    leftPadding: 16 + 20 + 10; rightPadding: 14
                    topPadding: 0; bottomPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    placeholderText: "you@example.com"
                    Accessible.name: "Email address"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    font.pixelSize: Theme.bodyLarge
                    color: Theme.ink
                    background: Rectangle {
                        radius: 16
                        color: Theme.white
                        border.width: 1.5
                        border.color: emailField.activeFocus ? Theme.primary : Theme.outline
                    }
                    focus: true
                    Component.onCompleted: forceActiveFocus()
                    onAccepted: emailState.sendCode()
                    EmailGlyph {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20; kind: "mail"
                        color: emailField.activeFocus ? Theme.primary : Theme.slateLight
                    }
                }
            }
            SceneButton {
                id: sendButton
                objectName: "sendCodeButton"
                anchors.bottom: hint.top; anchors.bottomMargin: 14
                width: parent.width
                text: emailState.busy ? "" : "Send me a code"
                Accessible.name: "Send me a code" // the spinner stands in for the label while busy
                enabled: emailState.ok && !emailState.busy
                raised: emailState.ok
                opacity: emailState.ok ? 1 : 0.28
                Behavior on opacity { NumberAnimation { duration: 250 } }
                onClicked: emailState.sendCode()
                EmailSpinner {
                    anchors.centerIn: parent
                    width: 20; height: 20
                    color: Theme.white
                    visible: emailState.busy
                }
            }
            Text {
                id: hint
                anchors.bottom: parent.bottom
                width: parent.width
                text: "No password to remember."
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.caption; font.weight: Font.Medium
                color: Theme.slate
            }
        }
    }
}
