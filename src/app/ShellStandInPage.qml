// SPDX-License-Identifier: MIT
// Stands in for the main shell: a body per tab and the bottom tab bar.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "shellStandIn"
    property alias pageState: shellState
    ShellStandInState { id: shellState }
    background: Rectangle { color: Theme.background }

    AdaptiveContent {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: tabBar.top }
        maxWidth: Theme.pageMaxWidth
        Text {
            anchors { left: parent.left; top: parent.top; margins: 24 }
            text: shellState.currentTab === "resets" ? "Resets" : "Today"
            textFormat: Text.PlainText
            font.pixelSize: Theme.headlineMedium
            font.weight: Font.Bold
            color: Theme.ink
        }
    }

    BottomTabBar {
        id: tabBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        currentTab: shellState.currentTab
        onTabSelected: (tab) => shellState.selectTab(tab)
        onMicTapped: shellState.micPressed()
    }
}
