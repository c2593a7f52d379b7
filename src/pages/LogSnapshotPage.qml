// SPDX-License-Identifier: MIT
// One stored check-in: its clip, the self-report, the recommended reset and a gauge per
// dimension with its within-session trend.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    property int observationId
    property alias pageState: snapshotState
    objectName: "logSnapshotPage"

    LogSnapshotPageState { id: snapshotState; observationId: page.observationId }
    // It opens on the clip's play button, else on the first answer of the self-report.
    FocusOnOpen.target: !snapshotState.loaded ? null
                      : !snapshotState.found ? back
                      : clipRow.item && clipRow.item.playControl ? clipRow.item.playControl : selfReport.firstChoice

    background: Rectangle { color: Theme.background }

    header: Item {
        implicitHeight: 64
        BackPill {
            id: back
            x: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "snapshotTitle"
            anchors.left: back.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: snapshotState.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.titleLarge
            font.weight: Font.DemiBold
            color: Theme.ink
        }
    }

    component Notice: Rectangle {
        property string text
        property bool spinner: false
        implicitHeight: 52
        radius: 14
        color: Theme.mist
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            BusyIndicator {
                visible: spinner
                running: spinner
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: parent.parent.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodyMedium
                color: Theme.slate
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !snapshotState.loaded
        running: visible
    }

    Text {
        anchors.centerIn: parent
        visible: snapshotState.loaded && !snapshotState.found
        text: "Log not found."
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodyLarge
        color: Theme.slate
    }

    Flickable {
        id: scroller
        objectName: "snapshotScroll"
        anchors.fill: parent
        visible: snapshotState.loaded && snapshotState.found
        contentHeight: body.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        AdaptiveContent {
            id: body
            width: scroller.width
            maxWidth: Theme.wideMaxWidth
            Column {
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 20

                Loader {
                    id: clipRow
                    objectName: "clipRow"
                    width: parent.width
                    sourceComponent: snapshotState.clipRow === "player" ? playerRow : noticeRow
                    Component { id: playerRow; LogAudioPlayer { path: snapshotState.clipPath } }
                    Component {
                        id: noticeRow
                        Notice {
                            spinner: snapshotState.clipRow === "fetching"
                            text: snapshotState.clipRow === "fetching" ? "Fetching audio…"
                                : snapshotState.clipRow === "none" ? "No audio for this check-in."
                                : "Audio unavailable for this check-in."
                        }
                    }
                }

                SnapshotSelfReport {
                    id: selfReport
                    objectName: "selfReport"
                    width: parent.width
                    sessionFit: snapshotState.sessionFit
                    onAnswered: (value) => snapshotState.selfReport(value)
                }

                InterventionRecommendationCard {
                    visible: snapshotState.hasRecommendation
                    width: parent.width
                    eyebrow: snapshotState.eyebrow
                    title: snapshotState.recommendationTitle
                    reason: snapshotState.recommendationText
                    completed: snapshotState.actionCompleted
                    canStart: snapshotState.canStartReset
                    actionLabel: snapshotState.actionLabel
                    onStartRequested: snapshotState.openRecommendedReset()
                    onDoneRequested: snapshotState.setInterventionStatus("completed")
                    onNotNowRequested: snapshotState.setInterventionStatus("dismissed")
                }

                Column {
                    objectName: "markers"
                    visible: snapshotState.gauges.length > 0
                    width: parent.width
                    spacing: 12
                    Column {
                        width: parent.width
                        spacing: 4
                        Text {
                            text: "How you sounded"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.titleLarge
                            font.weight: Font.Bold
                            color: Theme.ink
                        }
                        Text {
                            width: parent.width
                            text: "Your voice only — gaps mean others were talking."
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.bodySmall
                            color: Theme.slate
                        }
                    }
                    Repeater {
                        model: snapshotState.gauges
                        MarkerGauge {
                            required property var modelData
                            width: parent.width
                            gaugeData: modelData
                            sessionLengthMs: snapshotState.sessionLengthMs
                            clipPath: snapshotState.gaugeClipPath
                            driversLoader: snapshotState.driversLoader
                        }
                    }
                }
            }
        }
    }
}
