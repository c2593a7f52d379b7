// SPDX-License-Identifier: MIT
// One goal filter chip: a pill, teal filled when selected.
import QtQuick
import Velsa

Rectangle {
    id: chip
    property string label
    property bool selected: false
    signal tapped()
    implicitWidth: chipText.implicitWidth + 24
    implicitHeight: chipText.implicitHeight + 14
    radius: height / 2
    color: selected ? Theme.primary : Theme.white
    border.width: 1
    border.color: selected ? Theme.primary : Theme.outline
    Text {
        id: chipText
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        font.weight: 600
        color: chip.selected ? Theme.white : Theme.ink
    }
    PressArea { anchors.fill: parent; text: chip.label; selected: chip.selected; onClicked: chip.tapped() }
}
