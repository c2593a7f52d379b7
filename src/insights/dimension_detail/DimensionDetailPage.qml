// SPDX-License-Identifier: MIT
// One wellness dimension in depth: reading, 30-day progression, cycle and drivers. Behaviour
// lives in DimensionDetailPageState.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Page {
    id: page
    property string dimensionKey
    property alias pageState: detailState
    objectName: "dimensionDetailPage"
    background: Rectangle { color: Theme.background }
    // A page to read, with no main action: the focus starts on its first control, the back pill.
    Component.onCompleted: Qt.callLater(() => backPill.forceActiveFocus())

    DimensionDetailPageState {
        id: detailState
        dimensionKey: page.dimensionKey
    }

    header: ToolBar {
        Material.background: Theme.background
        Material.elevation: 0
        height: 56
        BackPill {
            id: backPill
            x: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "detailTitle"
            anchors.left: backPill.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: detailState.title
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.heading
            font.bold: true
            color: Theme.ink
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: detailState.loading
        running: visible
    }

    Text {
        anchors.centerIn: parent
        visible: detailState.empty
        text: "No data yet."
        textFormat: Text.PlainText
        font.family: Theme.sansFamily
        font.pixelSize: Theme.subtitle
        color: Theme.slate
    }

    Flickable {
        objectName: "detailList"
        anchors.fill: parent
        visible: detailState.loaded && !detailState.empty
        contentWidth: width
        contentHeight: column.y + column.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        AdaptiveContent {
            id: content
            width: parent.width
            height: column.height
            maxWidth: 860
            Column {
                id: column
                x: 20
                y: 16
                width: parent.width - 40
                spacing: 20
                HeadlineBlock {
                    ring: detailState.ringChart
                    headline: detailState.headline
                    label: detailState.label
                    ringSummary: detailState.ringSummary
                }
                ProgressionCard {
                    visible: detailState.hasProgression
                    chart: detailState.progressionChart
                    readText: detailState.readText
                    readIcon: detailState.readIcon
                    readColor: detailState.readColor
                    summary: detailState.progressionSummary
                }
                RangeToggle {
                    filled: true
                    segmentPrefix: "range_"
                    options: [{ value: "day", text: "Day" }, { value: "week", text: "Week" }, { value: "month", text: "Month" }]
                    current: detailState.cycleView
                    onPicked: (value) => detailState.setCycle(value)
                }
                ChartCard {
                    chart: detailState.cycleChart
                    hasData: detailState.cycleHasData
                    hasMean: detailState.cycleHasMean
                    hasBand: detailState.cycleHasBand
                    summary: detailState.cycleSummary
                }
                DriversBlock {
                    visible: detailState.drivers.length > 0
                    drivers: detailState.drivers
                }
            }
        }
    }
}
