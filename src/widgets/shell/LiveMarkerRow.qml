// SPDX-License-Identifier: MIT
// One live marker: its label, a track with the usual range in the middle third and a dot at
// the score, and the status text.
import QtQuick
import Velsa

Item {
    id: row
    property string label
    property bool waiting: true
    property real position: 0.5
    property bool gentle: false
    property string status
    property bool expanded: false
    implicitHeight: expanded ? 28 : 22

    Text {
        id: labelText
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        width: row.expanded ? 124 : 78
        text: row.label
        textFormat: Text.PlainText
        color: Theme.cream
        font.pixelSize: row.expanded ? Theme.subtitle : Theme.caption
        elide: Text.ElideRight
    }
    Text {
        id: statusText
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: row.expanded ? 96 : 84
        text: row.status
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        color: row.gentle ? Theme.overlayLightAmber : Theme.cream
        opacity: row.waiting ? 0.6 : 1
        font.pixelSize: row.expanded ? Theme.bodyMedium : Theme.bodySmall
    }
    Item {
        id: track
        anchors { left: labelText.right; right: statusText.left; leftMargin: 10; rightMargin: 10; verticalCenter: parent.verticalCenter }
        height: 14
        Rectangle {  // the usual range
            x: track.width / 3
            width: track.width / 3
            anchors.verticalCenter: parent.verticalCenter
            height: 10
            radius: 5
            color: Theme.cream
            opacity: 0.1
        }
        Rectangle {
            width: parent.width
            height: 2
            radius: 1
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.cream
            opacity: 0.25
        }
        Rectangle {  // centre tick
            x: track.width / 2 - 0.5
            width: 1
            height: 10
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.cream
            opacity: 0.45
        }
        Rectangle {
            objectName: "markerDot"
            width: 10
            height: 10
            radius: 5
            x: track.width * row.position - width / 2
            anchors.verticalCenter: parent.verticalCenter
            color: row.gentle && !row.waiting ? Theme.amber : Theme.cream
            opacity: row.waiting ? 0.35 : 1
            Behavior on x { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
        }
    }
}
