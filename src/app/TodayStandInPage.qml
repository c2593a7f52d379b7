// SPDX-License-Identifier: MIT
// Stands in for the home tab until the Today page exists: its header with the dashboard and
// settings actions and the start of a check-in.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "todayStandIn"
    signal startCheckInRequested()
    signal dashboardRequested()
    background: Rectangle { color: Theme.background }

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: Theme.pageMaxWidth
        Text {
            x: 24; y: 24
            text: "Today"
            textFormat: Text.PlainText
            font.pixelSize: Theme.headlineMedium
            font.weight: Font.Bold
            color: Theme.ink
        }
        Row {
            anchors { right: parent.right; top: parent.top; margins: 16 }
            spacing: 4
            VelsaButton { objectName: "openDashboard"; variant: "text"; text: "Dashboard"; onClicked: page.dashboardRequested() }
            VelsaButton { objectName: "openSettings"; variant: "text"; text: "Settings"; onClicked: Navigator.open("SettingsPage", {}) }
        }
    }
}
