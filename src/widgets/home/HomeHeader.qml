// SPDX-License-Identifier: MIT
// The Today header: the greeting, the "Dashboard" and "All" pills and the settings gear. In a
// window too narrow for both on one line, the pills go under the greeting.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: header
    property string greeting
    signal dashboardTapped()
    signal archiveTapped()
    signal settingsTapped()
    // The greeting at its smallest size does not fit beside the pills.
    readonly property bool stacked: smallest.advanceWidth + 12 + pills.width > width
    implicitHeight: stacked ? greetingText.implicitHeight + 8 + pills.height : Math.max(greetingText.implicitHeight, 40)

    TextMetrics {
        id: smallest
        text: header.greeting
        font.pixelSize: greetingText.minimumPixelSize
        font.weight: Font.Bold
    }

    component HeaderPill: AbstractButton {
        id: pill
        property string iconKind
        implicitHeight: 36
        implicitWidth: pillRow.implicitWidth + 22
        Accessible.name: text
        background: Rectangle {
            radius: height / 2
            color: pill.down ? Theme.primaryContainer : Theme.surface
            border.width: 1
            border.color: Theme.outline
        }
        contentItem: Item {
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                HomeIcon { kind: pill.iconKind; color: Theme.primary; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: pill.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.labelLarge
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Text {
        id: greetingText
        anchors.left: parent.left
        width: header.stacked ? header.width : header.width - pills.width - 12
        y: header.stacked ? 0 : (header.height - height) / 2
        text: header.greeting
        textFormat: Text.PlainText
        // Shrinks rather than cuts the greeting on narrow windows.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 16
        height: implicitHeight
        font.pixelSize: Theme.sceneTitle
        font.weight: Font.Bold
        color: Theme.ink
    }
    Row {
        id: pills
        anchors.right: parent.right
        y: header.stacked ? greetingText.height + 8 : (header.height - height) / 2
        spacing: 6
        HeaderPill { objectName: "dashboardPill"; text: "Dashboard"; iconKind: "chart"; onClicked: header.dashboardTapped() }
        HeaderPill { objectName: "archivePill"; text: "All"; iconKind: "history"; onClicked: header.archiveTapped() }
        AbstractButton {
            id: gear
            objectName: "settingsButton"
            text: "Settings"
            implicitWidth: 40
            implicitHeight: 40
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: text
            ToolTip.delay: 500
            Accessible.name: text
            background: Rectangle { radius: 20; color: gear.down ? Theme.outline : gear.hovered ? Theme.mist : "transparent" }
            contentItem: HomeIcon { kind: "gear"; color: Theme.slate }
            padding: 9
            onClicked: header.settingsTapped()
        }
    }
}
