// SPDX-License-Identifier: MIT
// The timed reset player: eyebrow, animated figure, phase readout, progress and one button;
// the done overlay offers a voice check-in.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    property string exerciseId
    property alias pageState: player
    ResetPlayerState { id: player; exerciseId: page.exerciseId }
    readonly property var colors: player.palette
    readonly property bool reduceMotion: MotionSettings.reduceMotion
    background: ResetBackground { dark: page.colors.dark }

    // The page opens with the focus on Begin: the first Enter starts the reset.
    Component.onCompleted: Qt.callLater(() => button.takeFocus())

    // Back from the check-in that paused it, the focus is on Resume.
    Connections {
        target: player
        function onCheckInOpenChanged() { if (!player.checkInOpen && player.paused) Qt.callLater(() => button.takeFocus()) }
    }

    // Esc closes the reset, as its close button does.
    function handleEscape() { player.close(); return true; }

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: 680
        // Under the done overlay nothing of the run is left to read or reach.
        visible: player.status !== "done"
        Item {
            anchors { fill: parent; leftMargin: 24; rightMargin: 24; bottomMargin: 24; topMargin: 12 }
            ResetPlayerHeader {
                id: header
                width: parent.width
                colors: page.colors
                voiceEnabled: player.voiceEnabled
                paused: player.paused
                onClose: player.close()
                onToggleVoice: player.toggleVoice()
            }
            Text {
                id: eyebrow
                anchors { top: header.bottom; topMargin: 22; horizontalCenter: parent.horizontalCenter }
                text: player.eyebrow
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodySmall
                font.weight: 700
                font.letterSpacing: 2.4
                color: page.colors.eyebrow
            }
            Flickable {
                id: middle
                objectName: "resetPlayerScroll"
                anchors { top: eyebrow.bottom; bottom: progressBar.top; left: parent.left; right: parent.right; topMargin: 8; bottomMargin: 8 }
                contentHeight: Math.max(height, middleColumn.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Column {
                    id: middleColumn
                    width: middle.width
                    y: Math.max(0, (middle.height - implicitHeight) / 2)
                    // A short window scales the figure down (to half at most) so the phase
                    // readout and its countdown stay in view while the reset runs.
                    Item {
                        readonly property real fit: visualLoader.implicitHeight > 0
                            ? Math.min(1, Math.max(0.5, (middle.height - 26 - readoutItem.height) / visualLoader.implicitHeight))
                            : 1
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: visualLoader.implicitWidth * fit
                        height: visualLoader.implicitHeight * fit
                        Loader {
                            id: visualLoader
                            transformOrigin: Item.TopLeft
                            scale: parent.fit
                            sourceComponent: {
                                switch (player.visual) {
                                case "orb": return orbComponent;
                                case "box": return boxComponent;
                                case "rings": return ringsComponent;
                                case "column": return columnComponent;
                                case "bloom": return bloomComponent;
                                case "bodyMap": return bodyMapComponent;
                                case "horizon": return horizonComponent;
                                case "butterfly": return butterflyComponent;
                                default: return null;
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 26 }
                    ResetPhaseReadout {
                        id: readoutItem
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 420)
                        colors: page.colors
                        label: player.label
                        instruction: player.instruction
                        countdown: player.countdown
                        roundText: player.roundText
                        showCounter: player.showCounter
                    }
                }
            }
            ResetProgressBar {
                id: progressBar
                anchors { bottom: button.top; bottomMargin: 18; left: parent.left; right: parent.right }
                colors: page.colors
                value: player.progress
                valueText: player.progressText
            }
            ResetPrimaryButton {
                id: button
                anchors {
                    bottom: parent.bottom; left: parent.left
                    right: stopButton.visible ? stopButton.left : parent.right
                    rightMargin: stopButton.visible ? 12 : 0
                }
                colors: page.colors
                label: player.buttonLabel
                onPressed: player.toggleRun()
            }
            // While paused, Resume above and Stop beside it.
            ResetSecondaryButton {
                id: stopButton
                objectName: "resetStopButton"
                visible: player.paused
                anchors { bottom: parent.bottom; right: parent.right }
                width: Math.round(parent.width / 3)
                colors: page.colors
                label: "Stop"
                onPressed: { player.stopRun(); button.takeFocus(); }
            }
        }
    }
    ResetDoneOverlay {
        anchors.fill: parent
        visible: player.status === "done"
        colors: page.colors
        title: player.doneTitle
        body: player.doneBody
        onCheckIn: player.checkIn()
        onClose: player.close()
    }

    Component { id: orbComponent; SighOrb { level: player.level; reduceMotion: page.reduceMotion } }
    Component {
        id: boxComponent
        BoxTracer { level: player.level; side: player.side; edgeProgress: player.edgeProgress; reduceMotion: page.reduceMotion }
    }
    Component { id: ringsComponent; CoherentRings { level: player.level; reduceMotion: page.reduceMotion } }
    Component { id: columnComponent; ExhaleColumn { level: player.level; reduceMotion: page.reduceMotion } }
    Component { id: bloomComponent; NsdrBloom { reduceMotion: page.reduceMotion; paused: player.paused } }
    Component {
        id: bodyMapComponent
        PmrBodyMap { activeRow: player.activeRow; tensing: player.tensing; reduceMotion: page.reduceMotion }
    }
    Component { id: horizonComponent; OrientingTrack { position: player.position; reduceMotion: page.reduceMotion } }
    Component { id: butterflyComponent; ButterflyCircles { active: player.butterflyActive; reduceMotion: page.reduceMotion } }
}
