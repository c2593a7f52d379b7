// SPDX-License-Identifier: MIT
// A segmented range switch: `options` holds { value, text }, `current` the chosen value, and
// `picked(value)` fires for every tap. Compact and outlined by default (the dashboard's 7/30 days);
// `filled` spans the parent on a pale track and lifts the chosen segment (the detail page's
// Day / Week / Month).
import QtQuick
import Velsa

Rectangle {
    id: toggle
    property var options: []
    property var current
    property bool filled: false
    // Segments are named prefix + value, for taps from tests and the automation socket.
    property string segmentPrefix: objectName + "."
    signal picked(var value)

    width: filled && parent ? parent.width : implicitWidth
    implicitWidth: filled ? 300 : segments.implicitWidth + 6
    implicitHeight: filled ? 40 : 32
    radius: height / 2
    color: filled ? Theme.primaryContainer : "transparent"
    border.color: Theme.paperBorder
    border.width: filled ? 0 : 1

    Row {
        id: segments
        anchors.centerIn: toggle.filled ? undefined : parent
        anchors.fill: toggle.filled ? parent : undefined
        anchors.margins: toggle.filled ? 4 : 0
        spacing: toggle.filled ? 0 : 2
        Repeater {
            model: toggle.options
            delegate: Item {
                id: segment
                required property var modelData
                readonly property bool chosen: toggle.current === modelData.value
                readonly property real radius: height / 2
                // Called from the press area, where `toggle` names the button's own toggle().
                function pick() { toggle.picked(modelData.value) }
                objectName: toggle.segmentPrefix + modelData.value
                width: toggle.filled ? segments.width / toggle.options.length : caption.implicitWidth + 20
                height: toggle.filled ? segments.height : toggle.height - 6
                // A soft shadow under the chosen segment of the filled track.
                Rectangle {
                    visible: toggle.filled && segment.chosen
                    x: 0; y: 1.5
                    width: parent.width; height: parent.height
                    radius: height / 2
                    color: Theme.shadowSoft
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: !segment.chosen ? "transparent" : toggle.filled ? Theme.white : Theme.tealWash
                }
                Text {
                    id: caption
                    anchors.centerIn: parent
                    text: segment.modelData.text
                    textFormat: Text.PlainText
                    font.family: Theme.sansFamily
                    font.pointSize: Theme.points(toggle.filled ? Theme.bodyMedium : Theme.chip)
                    font.weight: toggle.filled ? Font.DemiBold : segment.chosen ? Font.Bold : Font.Medium
                    color: toggle.filled ? (segment.chosen ? Theme.onPrimaryContainer : Theme.slate)
                                         : (segment.chosen ? Theme.paperTealDeep : Theme.paperMuted)
                }
                PressArea {
                    anchors.fill: parent
                    text: segment.modelData.text
                    selected: segment.chosen
                    onClicked: segment.pick()
                }
            }
        }
    }
}
