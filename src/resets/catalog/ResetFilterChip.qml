// SPDX-License-Identifier: MIT
// One goal filter chip: a pill, teal filled when selected.
import QtQuick

Rectangle {
    id: chip
    property string label
    property bool selected: false
    signal tapped()
    implicitWidth: chipText.implicitWidth + 24
    implicitHeight: chipText.implicitHeight + 14
    radius: height / 2
    color: selected ? "#0F766E" : "#FFFFFF"
    border.width: 1
    border.color: selected ? "#0F766E" : "#E2E8F0"
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: tapped()
    Text {
        id: chipText
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 600
        color: chip.selected ? "#FFFFFF" : "#0F172A"
    }
    MouseArea { anchors.fill: parent; onClicked: chip.tapped() }
}
