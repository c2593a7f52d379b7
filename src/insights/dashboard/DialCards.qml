// SPDX-License-Identifier: MIT
// The triage dials one under the other; no space at all without dials.
import QtQuick

Column {
    property var dials: []
    width: parent ? parent.width : 300
    spacing: 10
    Repeater {
        model: dials
        Dial { model: modelData }
    }
}
