// SPDX-License-Identifier: MIT
// Stands in for the first-run flow: one "Skip" that marks onboarding done.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "onboardingStandIn"
    property alias pageState: onboardingState
    OnboardingStandInState { id: onboardingState }
    background: Rectangle { color: Theme.background }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, Theme.pageMaxWidth)
        spacing: 16
        Text {
            width: parent.width
            text: "Welcome to Velsa"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.headlineSmall
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        VelsaButton {
            objectName: "skipOnboarding"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Skip"
            enabled: !onboardingState.busy
            onClicked: onboardingState.skip()
        }
    }
}
