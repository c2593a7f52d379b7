// SPDX-License-Identifier: MIT
// The code entry of the e-mail scene: six digits submit at once; a new error empties and
// refocuses the field; "Send a new code" counts down; "Use another email" goes back.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: step
    objectName: "emailCodeStep"
    property string email: ""
    property var onVerify: null
    property var onResend: null
    property var onBack: null
    property bool busy: false
    property string error: ""
    property int cooldown: 0
    property alias stepState: codeState

    EmailCodeStepState {
        id: codeState
        code: codeField.text
        busy: step.busy
        error: step.error
        focused: codeField.activeFocus
        onVerifyRequested: function(code) { if (step.onVerify) step.onVerify(code); }
        onResetField: Qt.callLater(function() {
            if (!step.visible) return;
            codeField.clear();
            codeField.forceActiveFocus();
        })
    }

    Row {
        id: header
        width: parent.width
        Rectangle {
            width: 64; height: 64; radius: 20
            color: Theme.primaryContainer
            border.width: 1; border.color: Theme.tealBorder
            EmailGlyph { anchors.centerIn: parent; width: 30; height: 30; kind: "lock"; color: Theme.primary }
        }
        Item { width: header.width - 64 - backButton.width; height: 1 }
        VelsaButton {
            id: backButton
            objectName: "useAnotherEmailButton"
            anchors.verticalCenter: parent.verticalCenter
            variant: "text"
            text: "Use another email"
            enabled: !step.busy
            onClicked: if (step.onBack) step.onBack()
        }
    }
    Column {
        id: body
        anchors.top: header.bottom; anchors.topMargin: 28
        width: parent.width
        Text {
            width: parent.width
            text: "Check your email."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.headlineMedium; font.weight: Font.Bold; font.letterSpacing: -0.6
            color: Theme.ink
        }
        Item { width: 1; height: 10 }
        Text {
            objectName: "codeSentText"
            width: parent.width
            text: "I sent a six-digit code to " + step.email + ". It works once and expires in 10 minutes."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pointSize: Theme.points(Theme.sceneLead)
            lineHeight: 1.4
            color: Theme.slate
        }
        Item { width: 1; height: 26 }
        // The field is the whole box (its background), so the focus ring follows the box. The
        // digits start where the hint's first "0" stands, the six of them centred in the box:
        // the caret sits where the next digit goes.
        TextField {
            id: codeField
            objectName: "codeField"
            width: parent.width; height: 54
            leftPadding: Math.max(12, (width - digits.advanceWidth + font.letterSpacing) / 2)
            rightPadding: 12
            topPadding: 0; bottomPadding: 0
            horizontalAlignment: TextInput.AlignLeft
            verticalAlignment: TextInput.AlignVCenter
            placeholderText: "000000"
            placeholderTextColor: Theme.slatePale
            Accessible.name: "Verification code"
            maximumLength: 6
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            font.pixelSize: Theme.headlineSmall; font.weight: Font.Bold; font.letterSpacing: 8
            color: Theme.ink
            background: Rectangle {
                radius: 16
                color: Theme.white
                border.width: 1.5
                border.color: codeField.activeFocus ? Theme.primary : Theme.outline
            }
            focus: true
            Component.onCompleted: forceActiveFocus()
            onAccepted: codeState.submit()
            TextMetrics { id: digits; font: codeField.font; text: "000000" }
        }
        Item { width: 1; height: step.error !== "" ? 10 : 0 }
        Text {
            objectName: "codeErrorText"
            visible: step.error !== ""
            width: parent.width
            text: step.error
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium; font.weight: Font.Medium
            color: Theme.danger
        }
        Item { width: 1; height: 14 }
        VelsaButton {
            objectName: "resendButton"
            variant: "text"
            leftPadding: 0
            text: step.cooldown < 1 ? "Send a new code" : "Send a new code in " + step.cooldown + "s"
            enabled: step.cooldown <= 0 && !step.busy
            opacity: 1
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.subtitle; font.weight: Font.DemiBold
                color: step.cooldown < 1 ? Theme.primary : Theme.slateLight
            }
            onClicked: if (step.onResend) step.onResend()
            // Pressed from the keyboard it turns unavailable (busy, then the countdown): the
            // focus goes back to the code field rather than to nothing.
            onEnabledChanged: if (!enabled && focus) codeField.forceActiveFocus()
        }
    }
    EmailSpinner {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: 22; height: 22
        visible: step.busy
    }
}
