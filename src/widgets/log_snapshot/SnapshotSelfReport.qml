// SPDX-License-Identifier: MIT
// "Does this match how you felt?" with three equal chips; a chip is selected when its value is the
// current session fit. Tapping calls `answered` with the chip's value (the page toggles).
import QtQuick
import QtQuick.Controls
import Velsa

Column {
    id: report
    property var sessionFit: null
    signal answered(int value)
    // The first answer's control ("Yes").
    readonly property Item firstChoice: yes.control
    spacing: 10

    component Chip: Rectangle {
        id: chip
        property string label
        property int value
        readonly property bool selected: report.sessionFit === value
        readonly property Item control: area
        objectName: "selfReportChip" + value
        height: 42
        radius: 12
        color: selected ? Theme.primary : Theme.white
        border.width: selected ? 1 : 1.2
        border.color: selected ? Theme.primary : Theme.slateLight
        Behavior on color { ColorAnimation { duration: 120 } }
        Behavior on border.color { ColorAnimation { duration: 120 } }
        Text {
            anchors.centerIn: parent
            text: chip.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyMedium
            font.weight: Font.DemiBold
            color: chip.selected ? Theme.white : Theme.inkSoft
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        PressArea {
            id: area
            anchors.fill: parent
            text: chip.label
            selected: chip.selected
            onClicked: report.answered(chip.value)
        }
    }

    Text {
        text: "Does this match how you felt?"
        textFormat: Text.PlainText
        font.pixelSize: Theme.titleSmall
        font.weight: Font.DemiBold
        color: Theme.ink
    }
    Row {
        id: chips
        width: report.width
        spacing: 8
        readonly property real chipWidth: (width - 2 * spacing) / 3
        Chip { id: yes; width: chips.chipWidth; label: "Yes"; value: 1 }
        Chip { width: chips.chipWidth; label: "Kind of"; value: 0 }
        Chip { width: chips.chipWidth; label: "Not really"; value: -1 }
    }
}
