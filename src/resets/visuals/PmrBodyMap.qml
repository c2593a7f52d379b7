// SPDX-License-Identifier: MIT
// Muscle relaxation: six body-part rows; the active one squeezes or lets go.
import QtQuick
import Velsa

Column {
    id: map
    property int activeRow: -1
    property bool tensing: true
    property bool reduceMotion: false
    spacing: 8
    Accessible.ignored: true
    Repeater {
        model: ["Hands & forearms", "Shoulders & neck", "Jaw & face", "Stomach", "Legs & feet", "Whole body"]
        Rectangle {
            readonly property bool active: index === map.activeRow
            readonly property bool past: map.activeRow >= 0 && index < map.activeRow
            width: 268
            height: rowLabel.implicitHeight + 22
            radius: 12
            color: active ? (map.tensing ? Theme.resetAmberTense : Theme.resetWash) : Theme.white
            border.width: 1
            border.color: active ? (map.tensing ? Theme.amberLight : Theme.resetTrackActive) : Theme.resetBorder
            Behavior on color { enabled: !map.reduceMotion; ColorAnimation { duration: 260; easing.type: Easing.OutCubic } }
            Behavior on border.color { enabled: !map.reduceMotion; ColorAnimation { duration: 260; easing.type: Easing.OutCubic } }
            Text {
                id: rowLabel
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                text: modelData
                font.pixelSize: Theme.bodyMedium
                font.weight: 700
                color: parent.past ? Theme.resetMuted : Theme.resetInk
            }
            Text {
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                text: parent.active ? (map.tensing ? "squeeze" : "let go") : (parent.past ? "done" : "")
                font.pixelSize: Theme.caption
                font.weight: 600
                color: parent.active ? (map.tensing ? Theme.toneGentle : Theme.primary) : Theme.resetMuted
            }
        }
    }
}
