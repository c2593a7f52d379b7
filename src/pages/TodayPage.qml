// SPDX-License-Identifier: MIT
// The home tab: greeting header, today's check-ins. Pull down past the top (or wheel up at the
// top, or F5) to pull from the cloud backup and reload.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "todayPage"
    // The list's state (PageHarness waits for its `loaded`); the page's own as `todayState`.
    property alias pageState: checkIns.listState
    property alias todayState: todayState
    signal startCheckInRequested()
    signal dashboardRequested()

    TodayPageState {
        id: todayState
        onStartCheckInRequested: page.startCheckInRequested()
        onDashboardRequested: page.dashboardRequested()
    }
    background: Rectangle { color: Theme.background }

    readonly property real _pullThreshold: 72

    Flickable {
        id: flick
        objectName: "todayScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -page._pullThreshold) todayState.refresh()

        WheelHandler {
            property real pulled: 0
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                if (flick.atYBeginning && event.angleDelta.y > 0) {
                    pulled += event.angleDelta.y;
                    if (pulled >= 360) { pulled = 0; todayState.refresh(); }
                } else {
                    pulled = 0;
                }
                event.accepted = false;
            }
        }

        AdaptiveContent {
            id: body
            width: flick.width
            maxWidth: Theme.pageMaxWidth
            implicitHeight: column.implicitHeight + 24
            Column {
                id: column
                x: 20
                y: 24
                width: parent.width - 40
                spacing: 24
                HomeHeader {
                    width: parent.width
                    greeting: todayState.greeting
                    onDashboardTapped: todayState.openDashboard()
                    onArchiveTapped: todayState.openArchive()
                    onSettingsTapped: todayState.openSettings()
                }
                CheckInNoticeBanner {
                    width: parent.width
                    text: todayState.checkInNotice
                    onDismissed: todayState.dismissCheckInNotice()
                }
                TodayCheckIns {
                    id: checkIns
                    width: parent.width
                    controller: todayState.controller
                    onStartCheckIn: todayState.startCheckIn()
                }
            }
        }
    }

    BusyIndicator {
        objectName: "pullIndicator"
        anchors { top: parent.top; topMargin: 8; horizontalCenter: parent.horizontalCenter }
        width: 36; height: 36
        running: todayState.refreshing || flick.contentY < -page._pullThreshold
        visible: running
    }

    Shortcut { sequence: StandardKey.Refresh; onActivated: todayState.refresh() }
}
