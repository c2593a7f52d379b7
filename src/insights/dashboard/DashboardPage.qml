// SPDX-License-Identifier: MIT
// The "insight" tab: triage dials, daily zones, time of day, stress recovery and marker
// correlations over the last 90 days. Behaviour lives in DashboardPageState.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Page {
    id: page
    // The shell's LogChangeBus.
    required property QtObject bus
    signal back()

    property alias pageState: dashboardState
    // The ranges of the zone, hour and recovery toggles.
    readonly property var dayRanges: [{ value: 7, text: "7 days" }, { value: 30, text: "30 days" }]
    objectName: "dashboardPage"
    background: Rectangle { color: Theme.paper }
    // A page to read, with no main action: the focus starts on its first control, the back pill,
    // so the top of the page stays in view.
    Component.onCompleted: backPill.forceActiveFocus()

    DashboardPageState {
        id: dashboardState
        bus: page.bus
    }

    header: ToolBar {
        Material.background: Theme.paper
        Material.elevation: 0
        height: 56
        BackPill {
            id: backPill
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            tapAction: function () { page.back() }
        }
        Label {
            anchors.left: backPill.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Dashboard"
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.heading
            font.bold: true
            color: Theme.paperInk
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: dashboardState.loading
        running: visible
    }

    Flickable {
        id: list
        objectName: "dashboardList"
        anchors.fill: parent
        visible: !dashboardState.loading
        contentWidth: width
        contentHeight: column.height + 140 // clear of the shell's tab bar
        boundsBehavior: Flickable.DragOverBounds
        // Pull-to-refresh on the overshoot past the top.
        onDragEnded: if (contentY < -64) dashboardState.refresh()

        BusyIndicator {
            objectName: "refreshIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height - 4
            visible: dashboardState.refreshing && !dashboardState.loading
            running: visible
        }

        AdaptiveContent {
            width: list.width
            height: column.height
            maxWidth: 680
        Column {
            id: column
            objectName: "dashboardColumn"
            x: 16
            width: parent.width - 32
            topPadding: 8
            spacing: 14

            Column {
                width: parent.width
                spacing: 4
                Text {
                    objectName: "youTitle"
                    text: "You"
                    textFormat: Text.PlainText
                    font.family: Theme.sansFamily
                    font.pixelSize: Theme.headlineLarge
                    font.bold: true
                    color: Theme.paperInk
                }
                SectionSub { objectName: "headerLine"; text: dashboardState.headerLine }
            }

            DashCard {
                objectName: "emptyCard"
                visible: !dashboardState.hasData
                SectionSub {
                    text: dashboardState.loadFailed
                          ? "Velsa couldn't read its store on this computer. Nothing in it was changed or deleted — pull down to try again."
                          : "Nothing to chart yet. Every check-in you speak adds a day to these panels — a few days in, your usual range starts to take shape."
                }
            }

            Column {
                objectName: "sections"
                visible: dashboardState.hasData
                width: parent.width
                spacing: 14

                SectionTitle { objectName: "triageTitle"; text: dashboardState.title }
                DialCards { objectName: "dialCards"; dials: dashboardState.dials; visible: dashboardState.dials.length > 0 }

                // Zones
                Column {
                    width: parent.width
                    spacing: 8
                    topPadding: 10
                    Eyebrow { caption: "Day by day, against your own usual" }
                    Item {
                        width: parent.width
                        height: Math.max(zoneTitle.height, zoneRange.height)
                        SectionTitle { id: zoneTitle; width: parent.width - zoneRange.width - 8; text: "Each dial, in one look" }
                        RangeToggle {
                            id: zoneRange
                            objectName: "zoneRange"
                            anchors.right: parent.right
                            options: page.dayRanges
                            current: dashboardState.zoneRange
                            onPicked: (d) => dashboardState.chooseZoneRange(d)
                        }
                    }
                    SectionSub { text: "Each dot is one day's average. The green band is your usual range for that dial, one standard swing either side of your own baseline across the whole run. A dot outside the band is labeled with its day: red means it moved the wrong way for that dial, teal means better than usual. Dashed stretches are days with no check-ins." }
                    ChipRow {
                        objectName: "zoneChips"
                        items: dashboardState.zoneChips
                        selectedKey: dashboardState.zoneKey
                        onChosen: (k) => dashboardState.chooseZoneKey(k)
                    }
                    DashCard {
                        SectionSub { objectName: "zoneNote"; visible: dashboardState.zoneNote !== ""; text: dashboardState.zoneNote }
                        FitCanvas {
                            objectName: "zoneChart"
                            visible: dashboardState.zoneNote === ""
                            height: 248
                            chart: dashboardState.zoneChart
                            Accessible.name: dashboardState.zoneSummary
                        }
                    }
                }

                // Time of day
                Column {
                    width: parent.width
                    spacing: 8
                    topPadding: 10
                    Eyebrow { caption: "Time of day" }
                    Item {
                        width: parent.width
                        height: Math.max(hourTitle.height, hourRange.height)
                        SectionTitle { id: hourTitle; width: parent.width - hourRange.width - 8; text: "When confidence is strongest" }
                        RangeToggle {
                            id: hourRange
                            objectName: "hourRange"
                            anchors.right: parent.right
                            options: page.dayRanges
                            current: dashboardState.hourRange
                            onPicked: (d) => dashboardState.chooseHourRange(d)
                        }
                    }
                    SectionSub { text: "By hour of the day, all check-ins pooled. Pick a factor to see it next to confidence. Useful for timing sessions and hard conversations, not for judging progress." }
                    ChipRow {
                        objectName: "hourChips"
                        items: dashboardState.hourChips
                        selectedKey: dashboardState.hourKey
                        onChosen: (k) => dashboardState.chooseHourKey(k)
                    }
                    DashCard {
                        SectionSub { objectName: "hourNote"; visible: dashboardState.hourNote !== ""; text: dashboardState.hourNote }
                        FitCanvas {
                            objectName: "hourChart"
                            visible: dashboardState.hourNote === ""
                            height: 236
                            chart: dashboardState.hourChart
                            Accessible.name: dashboardState.hourSummary
                        }
                    }
                }

                // Recovery
                Column {
                    width: parent.width
                    spacing: 8
                    topPadding: 10
                    Eyebrow { caption: "Recovery" }
                    Item {
                        width: parent.width
                        height: Math.max(recTitle.height, recRange.height)
                        SectionTitle { id: recTitle; width: parent.width - recRange.width - 8; text: "How fast a spike comes down" }
                        RangeToggle {
                            id: recRange
                            objectName: "recoveryRange"
                            anchors.right: parent.right
                            options: page.dayRanges
                            current: dashboardState.recoveryRange
                            onPicked: (d) => dashboardState.chooseRecoveryRange(d)
                        }
                    }
                    SectionSub {
                        objectName: "recoveryText"
                        text: dashboardState.hasRecovery ? dashboardState.recoveryText
                                                    : "No stress spikes with enough surrounding detail in this range. Recovery needs a check-in long enough to be scored more than once."
                    }
                    DashCard {
                        visible: dashboardState.hasRecovery
                        insetH: 0
                        Column {
                            width: parent.width
                            spacing: 6
                            FitCanvas {
                                objectName: "recoveryChart"
                                height: 74
                                chart: dashboardState.recoveryChart
                                Accessible.name: dashboardState.recoverySummary
                            }
                            Item {
                                width: parent.width
                                height: legend.height
                                RecoveryLegend { id: legend; x: 12; width: parent.width - 24; entries: dashboardState.recoveryLegend }
                            }
                        }
                    }
                }

                // Matrix
                Column {
                    width: parent.width
                    spacing: 8
                    topPadding: 10
                    Eyebrow { caption: "Seven dials, one map" }
                    SectionTitle { text: "How the markers move together" }
                    SectionSub { text: "Every marker against every other, across the whole run. A dashed ring means the pair shares inputs, so part of that agreement is by construction." }
                    DashCard {
                        FitCanvasSized {
                            objectName: "matrixChart"
                            chart: dashboardState.matrixChart
                            heightFor: function (w) { return dashboardState.matrixHeightFor(w) }
                            Accessible.name: dashboardState.matrixSummary
                        }
                    }
                }
            }
        }
        }
    }
}
