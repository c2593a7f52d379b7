// SPDX-License-Identifier: MIT
// "All" and the four goal chips; exactly one is selected.
import QtQuick
import Velsa

Flow {
    id: chips
    property string goal: ""
    signal goalSelected(string goal)
    spacing: 8
    Repeater {
        model: [{ key: "", label: "All" }, { key: "calm", label: "Calm" }, { key: "focus", label: "Focus" },
                { key: "sleep", label: "Sleep" }, { key: "confidence", label: "Confidence" }]
        ResetFilterChip {
            objectName: "chip" + modelData.label
            label: modelData.label
            selected: chips.goal === modelData.key
            onTapped: if (!selected) chips.goalSelected(modelData.key)
        }
    }
}
