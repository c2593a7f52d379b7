// SPDX-License-Identifier: MIT
// What the last check-in lost (not saved, saved without its recording, the microphone stopped),
// at the top of the Today list until the user dismisses it. Hidden while there is nothing to say.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velsa

Rectangle {
    id: banner
    objectName: "checkInNotice"
    property string text
    signal dismissed()

    visible: text.length > 0
    implicitHeight: visible ? row.implicitHeight + 24 : 0
    radius: 14
    color: Theme.amberPale
    border.color: Theme.amberBorder
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 8 }
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: banner.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.amberInk
            font.pixelSize: Theme.bodyMedium
        }
        VelsaButton {
            objectName: "dismissCheckInNotice"
            variant: "text"
            text: qsTr("Dismiss")
            Accessible.name: qsTr("Dismiss this notice")
            Accessible.role: Accessible.Button
            onClicked: banner.dismissed()
        }
    }
}
