// SPDX-License-Identifier: MIT
// One exercise in a Resets section: disc with a play or lock glyph, title, second line, tags.
// A locked row is read out as a disabled element with no action (AccessibleItem).
import QtQuick
import QtQuick.Layouts
import Velsa

AccessibleItem {
    id: row
    property var exercise: ({})
    property bool showDivider: true
    signal tapped()
    objectName: "resetRow_" + (exercise.id || "")
    implicitHeight: content.implicitHeight + 24
    enabled: exercise.available === true
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: exercise.accessibleName || ""
    onAccessiblePressed: tapped()

    RowLayout {
        id: content
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
        spacing: 0
        Rectangle {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            Layout.alignment: Qt.AlignVCenter
            radius: 17
            color: row.exercise.voiceGroup ? Theme.amberWash : Theme.tealWash
            ResetGlyph {
                anchors.centerIn: parent
                width: 18; height: 18
                kind: row.exercise.available ? "play" : "lock"
                color: row.exercise.voiceGroup ? Theme.toneGentle : Theme.primary
            }
        }
        Column {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            spacing: 2
            Text {
                width: parent.width
                text: row.exercise.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap  // a narrow window wraps the title rather than cutting it
                font.pixelSize: Theme.bodyMedium
                font.weight: 700
                color: Theme.resetInk
            }
            Text {
                width: parent.width
                text: row.exercise.secondLine || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodyMedium
                font.weight: 600
                color: Theme.resetInkSoft
            }
        }
        Flow {
            Layout.leftMargin: 8
            Layout.preferredWidth: Math.min(implicitTagsWidth, 150)
            Layout.alignment: Qt.AlignVCenter
            property real implicitTagsWidth: {
                let w = 0;
                for (let i = 0; i < tagRepeater.count; ++i) w += tagRepeater.itemAt(i) ? tagRepeater.itemAt(i).implicitWidth + 6 : 0;
                return Math.max(0, w - 6);
            }
            spacing: 6
            Repeater {
                id: tagRepeater
                model: row.exercise.tags || []
                ResetTag { label: modelData.label; highlighted: modelData.highlighted }
            }
        }
    }
    Rectangle {
        visible: row.showDivider
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.resetBorder
    }
    MouseArea { anchors.fill: parent; enabled: row.enabled; onClicked: row.tapped() }
}
