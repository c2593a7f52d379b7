// SPDX-License-Identifier: MIT
// The check-in overlay's frame: a full-screen dark teal ground that fades in, the listening
// panel in the listening phase, otherwise a close button above the phase view resting low on
// the screen. Everything shown comes from `overlayState`. The focus rests on the phase's main
// action: "End" while listening, the error's "OK" while it waits, else the close button.
import QtQuick
import QtQuick.Controls
import Velsa

FocusScope {
    id: overlay
    objectName: "voiceCheckInOverlay"
    required property QtObject overlayState
    property bool firstFrameSeen: false
    // The compact host window (a small panel) gets smaller marks and type.
    readonly property bool tight: height < 420

    // Esc does what the close button does where it shows; while listening it only collapses
    // the expanded panel, and never ends the check-in.
    function handleEscape() {
        if (overlayState.phase !== "listening") closeButton.clicked();
        else if (overlayState.expanded) overlayState.collapseMonitoring();
    }

    FocusOnOpen.target: listening.item ? listening.item.endButton
                      : phaseView.item && phaseView.item.mainAction ? phaseView.item.mainAction : closeButton

    opacity: 0
    Component.onCompleted: fadeIn.start()
    NumberAnimation { id: fadeIn; target: overlay; property: "opacity"; from: 0; to: 1; duration: 280; easing.type: Easing.OutCubic }

    // The live session starts once the overlay has been drawn.
    Connections {
        target: overlay.Window.window
        enabled: !overlay.firstFrameSeen
        function onFrameSwapped() {
            overlay.firstFrameSeen = true
            overlay.overlayState.firstFrameDrawn()
        }
    }

    // Taps must not reach the page below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (wheel) => wheel.accepted = true }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.overlayTop }
            GradientStop { position: 1; color: Theme.overlayBottom }
        }
    }

    Loader {
        id: listening
        anchors.fill: parent
        active: overlay.overlayState.phase === "listening"
        sourceComponent: VoiceListeningView { overlayState: overlay.overlayState }
    }

    Item {
        id: framed
        anchors.fill: parent
        visible: overlay.overlayState.phase !== "listening"

        CloseButton {
            id: closeButton
            objectName: "overlayClose"
            anchors { left: parent.left; top: parent.top; leftMargin: overlay.tight ? 8 : 12; topMargin: overlay.tight ? 8 : 12 }
            size: overlay.tight ? 36 : 44
            onTapped: overlay.overlayState.endSession()
        }

        Item {
            id: below
            anchors { left: parent.left; right: parent.right; top: closeButton.bottom; bottom: parent.bottom; leftMargin: 24; rightMargin: 24; bottomMargin: overlay.tight ? 8 : 0 }
            readonly property real free: Math.max(0, height - phaseView.height)

            Loader {
                id: phaseView
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                y: below.free * 11 / 13
                sourceComponent: {
                    switch (overlay.overlayState.phase) {
                    case "processing": return processingView
                    case "captured": return capturedView
                    case "error": return errorView
                    default: return openingView
                    }
                }
            }
        }
    }

    Component { id: openingView; VoiceOpeningView { tight: overlay.tight } }
    Component { id: processingView; VoiceProcessingView { tight: overlay.tight } }
    Component { id: capturedView; VoiceCapturedView { tight: overlay.tight } }
    Component {
        id: errorView
        VoiceErrorView {
            tight: overlay.tight
            text: overlay.overlayState.errorText
            dismissable: overlay.overlayState.awaitingDismissal
            onDismissed: overlay.overlayState.endSession()
        }
    }
}
