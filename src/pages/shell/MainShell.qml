// SPDX-License-Identifier: MIT
// The root page after onboarding: the body of the current tab, the tab bar, the check-in
// overlay while recording (above every page, whichever is open) and the first-run coach mark.
// It opens with the focus on the microphone. Behaviour lives in MainShellState.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    // Snackbars show above the tab bar and its microphone while this page is on top.
    readonly property real snackbarInset: tabBar.reach
    objectName: "mainShell"
    property bool canClose: false
    property alias pageState: shellState
    MainShellState { id: shellState }
    background: Rectangle { color: Theme.background }
    FocusOnOpen.target: tabBar.micButton

    // Esc: the coach mark goes, the check-in overlay closes where it can, the dashboard goes
    // back to Today.
    function handleEscape() {
        if (shellState.coachmarkVisible && !shellState.recording) { shellState.dismissCoachmark(); return true; }
        if (overlayLayer.item) { overlayLayer.item.handleEscape(); return true; }
        if (shellState.currentTab === "insight") { shellState.setTab("home"); return true; }
        return false;
    }

    // The tabs and the bar, hidden under the check-in overlay (once it has faded in) and the
    // coach mark.
    Item {
        id: shellContent
        anchors.fill: parent
        visible: !underLayers.covered

        Loader {
            id: body
            objectName: "tabBody"
            focus: true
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
    }

    UnderModal {
        id: underLayers
        content: shellContent
        modal: overlayLayer.covering || coachmarkLayer.active
        opaque: overlayLayer.covering
    }

    // In the frame's layers, so that a check-in the host starts while a page, a dialog or a sheet
    // is open shows above it.
    Loader {
        id: overlayLayer
        objectName: "overlayLayer"
        parent: page.StackView.view && page.StackView.view.layers ? page.StackView.view.layers : page
        anchors.fill: parent
        z: 10
        active: shellState.recording
        visible: active
        function handleEscape() { if (item) item.handleEscape(); }
        // The overlay has faded in over the whole page.
        readonly property bool covering: item !== null && item.covering
        sourceComponent: FocusScope {
            readonly property bool covering: overlayLoader.item !== null && overlayLoader.item.opacity === 1
            function handleEscape() { if (overlayLoader.item) overlayLoader.item.handleEscape(); }
            Component.onCompleted: forceActiveFocus()
            VoiceCheckInLauncher {
                id: checkIn
                recorderSource: shellState
                Component.onCompleted: onRecord()
                onClosed: shellState.closeVoice()
                onSaved: (observationId) => shellState.checkInSaved(observationId)
            }
            Loader {
                id: overlayLoader
                anchors.fill: parent
                focus: true
                active: checkIn.recording
                sourceComponent: VoiceCheckInOverlay { focus: true; overlayState: checkIn.overlay }
            }
        }
    }

    Loader {
        id: coachmarkLayer
        objectName: "coachmarkLayer"
        anchors.fill: parent
        z: 20
        active: shellState.coachmarkVisible
        sourceComponent: FirstRunCoachmark { onDismissed: shellState.dismissCoachmark() }
    }
}
