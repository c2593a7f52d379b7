// SPDX-License-Identifier: MIT
// The main shell's bar: "Today" (tab "home") and "Resets" (tab "resets") either side of the
// raised amber microphone button. Selected: teal and bold; unselected: slate.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: bar
    property string currentTab: "home"
    property real bottomInset: 0
    signal tabSelected(string tab)
    signal micTapped()
    readonly property Item micButton: mic

    readonly property real micSize: 64
    readonly property real micGap: 96
    // From the bottom edge to the top of the microphone, which stands above the bar.
    readonly property real reach: height + micSize * 0.35
    color: Theme.surface
    implicitHeight: 64 + bottomInset

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: Theme.divider
    }

    component TabItem: AbstractButton {
        id: tabButton
        property string tab
        property string mark
        readonly property bool selected: bar.currentTab === tab
        readonly property color tint: selected ? Theme.primary : Theme.slate
        height: 64
        Accessible.name: text
        checked: selected
        Accessible.checkable: true
        Accessible.checked: selected  // read out as the chosen tab
        onClicked: bar.tabSelected(tab)
        contentItem: Column {
            spacing: 2
            topPadding: 9
            IconMark {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24
                height: 24
                kind: tabButton.mark
                color: tabButton.tint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tabButton.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodySmall
                font.weight: tabButton.selected ? Font.Bold : Font.Medium
                color: tabButton.tint
            }
        }
        background: Item {}
    }

    AdaptiveContent {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64
        maxWidth: Theme.pageMaxWidth
        Row {
            id: row
            anchors.fill: parent
            readonly property real buttonWidth: (width - bar.micGap) / 2
            TabItem { objectName: "tabToday"; tab: "home"; mark: "agenda"; text: "Today"; width: row.buttonWidth }
            // The microphone sits in the gap, so Tab reaches it between the two tabs.
            Item {
                width: bar.micGap
                height: 1
                AbstractButton {
                    id: mic
                    objectName: "micButton"
                    text: "Check in"
                    Accessible.name: text
                    width: bar.micSize
                    height: bar.micSize
                    x: (parent.width - width) / 2
                    y: -bar.micSize * 0.35  // stands above the bar's top edge
                    onClicked: bar.micTapped()
                    background: Rectangle {
                        radius: width / 2
                        color: mic.down ? Qt.darker(Theme.amber, 1.1) : Theme.amber
                        border.width: 4
                        border.color: Theme.surface
                    }
                    contentItem: IconMark {
                        kind: "mic"
                        color: Theme.white
                    }
                    padding: 18
                }
            }
            TabItem { objectName: "tabResets"; tab: "resets"; mark: "meditation"; text: "Resets"; width: row.buttonWidth }
        }
    }

}
