// SPDX-License-Identifier: MIT
// The listening phase: the live monitoring panel filling the overlay; when expanded it is
// centred and at most 680 px wide.
import QtQuick
import Velsa

Item {
    id: view
    required property QtObject overlayState
    readonly property Item endButton: panel.endButton

    LiveMonitoringPanel {
        id: panel
        overlayState: view.overlayState
        readonly property bool expanded: view.overlayState.expanded
        width: expanded ? Math.min(680, view.width - 32) : view.width - 16
        height: expanded ? Math.min(implicitHeight, view.height - 32) : view.height - 16
        // A notice of a changed microphone takes a line: the card closes up for it sooner, and
        // where even that is short it stands in for the line on how the markers refresh.
        readonly property bool noticeShown: view.overlayState.inputNotice !== ""
        tight: expanded && (view.height < 640 || (noticeShown && view.height < 720))
        crowded: expanded && noticeShown && view.height < 640
        anchors.centerIn: parent
    }
}
