// SPDX-License-Identifier: MIT
// The 5-4-3-2-1 grounding page: one tap anywhere in the middle per thing named.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    property string exerciseId
    property alias pageState: grounding
    ResetGroundingState { id: grounding; exerciseId: page.exerciseId }
    readonly property var colors: grounding.palette
    background: ResetBackground { dark: page.colors.dark }

    // The page opens with the focus on Begin; once it runs, on the tap area, so that each Enter
    // or Space names one thing.
    Component.onCompleted: Qt.callLater(() => button.takeFocus())
    readonly property bool running: grounding.status === "running" && !grounding.paused
    onRunningChanged: if (running) Qt.callLater(() => tapTarget.forceActiveFocus())

    // Back from the check-in that paused it, the focus is on Resume.
    Connections {
        target: grounding
        function onCheckInOpenChanged() { if (!grounding.checkInOpen && grounding.paused) Qt.callLater(() => button.takeFocus()) }
    }

    // Esc closes the reset, as its close button does.
    function handleEscape() { grounding.close(); return true; }

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: 680
        // Under the done overlay nothing of the run is left to read or reach.
        visible: grounding.status !== "done"
        Item {
            anchors { fill: parent; leftMargin: 24; rightMargin: 24; bottomMargin: 24; topMargin: 12 }
            ResetPlayerHeader {
                id: header
                width: parent.width
                colors: page.colors
                voiceEnabled: grounding.voiceEnabled
                paused: grounding.paused
                onClose: grounding.close()
                onToggleVoice: grounding.toggleVoice()
            }
            Text {
                id: eyebrow
                anchors { top: header.bottom; topMargin: 22; horizontalCenter: parent.horizontalCenter }
                text: grounding.eyebrow
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodySmall
                font.weight: 700
                font.letterSpacing: 2.4
                color: page.colors.eyebrow
            }
            Flickable {
                id: tapArea
                objectName: "groundingTapArea"
                anchors { top: eyebrow.bottom; bottom: progressBar.top; left: parent.left; right: parent.right; topMargin: 8; bottomMargin: 8 }
                contentHeight: Math.max(height, tapColumn.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                PressArea {
                    id: tapTarget
                    width: tapArea.width
                    height: tapArea.contentHeight
                    enabled: grounding.status === "running" && !grounding.paused
                    text: grounding.title + ". Press once for each one you name."
                    onClicked: grounding.tap()
                }
                Column {
                    id: tapColumn
                    width: tapArea.width
                    y: Math.max(0, (tapArea.height - implicitHeight) / 2)
                    SenseDots {
                        anchors.horizontalCenter: parent.horizontalCenter
                        step: grounding.step
                        remaining: grounding.remaining
                        running: grounding.status === "running"
                        done: grounding.status === "done"
                    }
                    Item { width: 1; height: 26 }
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 360)
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: grounding.title
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.headlineMedium
                            font.weight: 700
                            lineHeight: 1.3
                            color: page.colors.ink
                        }
                        Item { width: 1; height: 10 }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(parent.width, 300)
                            horizontalAlignment: Text.AlignHCenter
                            text: grounding.body
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.lead
                            lineHeight: 1.5
                            color: page.colors.body
                        }
                        Item { width: 1; height: 14 }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: "Tap anywhere as you name each one"
                            font.pixelSize: Theme.caption
                            font.weight: 600
                            color: page.colors.faint
                        }
                    }
                }
            }
            ResetProgressBar {
                id: progressBar
                anchors { bottom: button.top; bottomMargin: 18; left: parent.left; right: parent.right }
                colors: page.colors
                value: grounding.progress
                valueText: grounding.progressText
            }
            ResetPrimaryButton {
                id: button
                anchors {
                    bottom: parent.bottom; left: parent.left
                    right: stopButton.visible ? stopButton.left : parent.right
                    rightMargin: stopButton.visible ? 12 : 0
                }
                colors: page.colors
                label: grounding.buttonLabel
                onPressed: grounding.toggleRun()
            }
            // While paused, Resume above and Stop beside it.
            ResetSecondaryButton {
                id: stopButton
                objectName: "resetStopButton"
                visible: grounding.paused
                anchors { bottom: parent.bottom; right: parent.right }
                width: Math.round(parent.width / 3)
                colors: page.colors
                label: "Stop"
                onPressed: { grounding.stopRun(); button.takeFocus(); }
            }
        }
    }
    ResetDoneOverlay {
        anchors.fill: parent
        visible: grounding.status === "done"
        colors: page.colors
        title: grounding.doneTitle
        body: grounding.doneBody
        onCheckIn: grounding.checkIn()
        onClose: grounding.close()
    }
}
