// SPDX-License-Identifier: MIT
// Bottom-sheet content: pick one check-in of the list. Answers the tapped check-in's id, or
// nothing from the close button.
import QtQuick
import QtQuick.Controls
import Velsa

Column {
    id: sheet
    property string title
    property var tiles: []
    width: parent ? parent.width : 400

    Item {
        width: parent.width
        height: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: "Roboto"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: "#0F172A"
        }
        Item {
            id: closeButton
            objectName: "pickerClose"
            width: 48; height: 48
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            GlyphIcon { anchors.centerIn: parent; kind: "close"; size: 22; color: "#0F172A" }
            TapHandler { onTapped: UiPrompts.closeSheet(null) }
        }
    }
    Rectangle { width: parent.width; height: 1; color: "#E2E8F0" }
    Repeater {
        model: sheet.tiles
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "pickerTile" + index
            width: sheet.width
            height: Math.max(56, texts.implicitHeight + 20)
            Column {
                id: texts
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: mark.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: modelData.time
                    textFormat: Text.PlainText
                    font.family: "Roboto"
                    font.pixelSize: 16
                    color: "#0F172A"
                }
                Text {
                    visible: modelData.subtitle !== ""
                    width: parent.width
                    text: modelData.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: "Roboto"
                    font.pixelSize: 14
                    color: "#64748B"
                }
            }
            GlyphIcon {
                id: mark
                objectName: modelData.selected ? "pickerCheck" : ""
                visible: modelData.selected
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                kind: "check"
                size: 22
                color: "#0F766E"
            }
            TapHandler { onTapped: UiPrompts.closeSheet(modelData.id) }
        }
    }
    Item { width: 1; height: 12 }
}
