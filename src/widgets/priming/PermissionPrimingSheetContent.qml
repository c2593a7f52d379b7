// SPDX-License-Identifier: MIT
// The priming sheet's content: bell, title, text, three bullets, "Maybe later" and "Enable".
// `controller` is the PermissionPrimingSheet that handles the answers.
import QtQuick
import QtQuick.Controls
import Velsa

Flickable {
    id: content
    objectName: "primingSheet"
    // It opens on its main action, "Enable".
    FocusOnOpen.target: enableButton
    property QtObject controller
    implicitHeight: column.implicitHeight + 24
    contentHeight: column.implicitHeight + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    readonly property color amber: Theme.amber

    Column {
        id: column
        x: 24
        width: content.width - 48
        spacing: 0

        Rectangle {  // the header icon
            width: 56; height: 56; radius: 16
            color: Theme.secondaryContainer
            border.color: content.amber
            border.width: 1
            PrimingIcon { anchors.centerIn: parent; width: 28; height: 28; kind: "bell"; color: content.amber }
        }
        Item { width: 1; height: 18 }
        Text {
            width: parent.width
            text: "One quiet reminder a day."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.titleLarge
            font.weight: Font.Bold
            color: Theme.ink
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            text: "At your usual check-in time. Off in a tap, never more than one a day, scheduled on this device."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium
            lineHeight: 1.3
            color: Theme.slate
        }
        Item { width: 1; height: 20 }
        Column {
            width: parent.width
            spacing: 14
            Repeater {
                model: [
                    { icon: "clock", title: "At your time", line: "Sent at the hour you usually check in — never random." },
                    { icon: "moon", title: "Quiet hours respected", line: "Nothing fires between 8pm and 8am. Patterns wait for morning." },
                    { icon: "sparkles", title: "Pattern moments", line: "A short heads-up when something you’ve been logging confirms." }
                ]
                delegate: Row {
                    required property var modelData
                    width: parent.width
                    spacing: 12
                    Rectangle {
                        width: 36; height: 36; radius: 18
                        color: Theme.primaryContainer
                        PrimingIcon { anchors.centerIn: parent; width: 18; height: 18; kind: modelData.icon; color: Theme.primary }
                    }
                    Column {
                        width: parent.width - 48
                        spacing: 2
                        Text {
                            width: parent.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodyLarge
                            font.weight: Font.Bold
                            color: Theme.ink
                        }
                        Text {
                            width: parent.width
                            text: modelData.line
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.bodyMedium
                            color: Theme.slate
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 24 }
        Row {
            width: parent.width
            spacing: 12
            Button {
                objectName: "primingMaybeLater"
                width: (parent.width - parent.spacing) / 2
                height: 48
                text: "Maybe later"
                Accessible.name: text
                font.capitalization: Font.MixedCase
                font.pixelSize: Theme.buttonFontSize
                contentItem: Text {
                    text: parent.text; textFormat: Text.PlainText; font: parent.font
                    color: Theme.slate
                    horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { radius: Theme.buttonRadius; color: "transparent"; border.color: Theme.outline; border.width: 1 }
                onClicked: content.controller.maybeLater()
            }
            Button {
                id: enableButton
                objectName: "primingEnable"
                width: (parent.width - parent.spacing) / 2
                height: 48
                text: "Enable"
                Accessible.name: text
                font.capitalization: Font.MixedCase
                font.pixelSize: Theme.buttonFontSize
                font.weight: Theme.buttonFontWeight
                contentItem: Text {
                    text: parent.text; textFormat: Text.PlainText; font: parent.font
                    color: Theme.white
                    horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { radius: Theme.buttonRadius; color: content.amber }
                onClicked: content.controller.enable()
            }
        }
        Item { width: 1; height: 12 }
    }
}
