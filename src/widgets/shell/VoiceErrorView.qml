// SPDX-License-Identifier: MIT
// The error phase: what held the check-in back. A notice about a finished session (not saved,
// saved without its recording, the microphone stopped) stays until "OK" (or the close button).
import QtQuick
import Velsa

Column {
    id: view
    property bool tight: false
    property string text
    property bool dismissable: false
    signal dismissed()
    // What Enter does first: "OK" while the notice waits to be dismissed.
    readonly property Item mainAction: dismissable ? okButton : null
    spacing: tight ? 6 : 14
    OverlayBadge { size: parent.tight ? 44 : 76; mark: "warning"; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        width: parent.width
        text: "Something held it back"
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: parent.tight ? Theme.headingCompact : Theme.sceneTitle
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        width: parent.width
        text: view.text
        textFormat: Text.PlainText
        color: Theme.cream
        opacity: 0.8
        font.pixelSize: parent.tight ? Theme.caption : Theme.subtitle
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Item { width: 1; height: view.tight ? 2 : 8; visible: view.dismissable }
    VelsaButton {
        id: okButton
        objectName: "overlayDismiss"
        visible: view.dismissable
        anchors.horizontalCenter: parent.horizontalCenter
        variant: "tonal"
        text: qsTr("OK")
        Accessible.name: qsTr("Dismiss this message")
        Accessible.role: Accessible.Button
        onClicked: view.dismissed()
    }
}
