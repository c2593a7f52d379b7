// SPDX-License-Identifier: MIT
// The root page after onboarding: the body of the current tab, the tab bar, the check-in
// overlay while recording and the first-run coach mark. Behaviour lives in MainShellState.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "mainShell"
    property bool canClose: false
    property alias pageState: shellState
    MainShellState { id: shellState }
    background: Rectangle { color: Theme.background }

    Loader {
        id: body
        objectName: "tabBody"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: tabBar.top }
        sourceComponent: shellState.currentTab === "insight" ? dashboardBody
                       : shellState.currentTab === "resets" ? resetsBody : todayBody
    }

    Component {
        id: todayBody
        TodayPage {
            onStartCheckInRequested: shellState.onRecord()
            onDashboardRequested: shellState.setTab("insight")
        }
    }
    Component {
        id: dashboardBody
        DashboardPage {
            bus: shellState.changeBus
            onBack: shellState.setTab("home")
        }
    }
    Component {
        id: resetsBody
        ResetsPage {
            onHandoff: (handoff) => shellState.onRecordAfterReset(handoff)
        }
    }

    BottomTabBar {
        id: tabBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        currentTab: shellState.currentTab
        onTabSelected: (tab) => shellState.setTab(tab)
        onMicTapped: shellState.onRecord()
    }

    Loader {
        objectName: "overlayLayer"
        anchors.fill: parent
        z: 10
        active: shellState.recording
        sourceComponent: Item {
            VoiceCheckInLauncher {
                id: checkIn
                recorderSource: shellState
                Component.onCompleted: onRecord()
                onClosed: shellState.closeVoice()
                onSaved: (observationId) => shellState.checkInSaved(observationId)
            }
            Loader {
                anchors.fill: parent
                active: checkIn.recording
                sourceComponent: VoiceCheckInOverlay { overlayState: checkIn.overlay }
            }
        }
    }

    Loader {
        objectName: "coachmarkLayer"
        anchors.fill: parent
        z: 20
        active: shellState.coachmarkVisible
        sourceComponent: FirstRunCoachmark { onDismissed: shellState.dismissCoachmark() }
    }
}
