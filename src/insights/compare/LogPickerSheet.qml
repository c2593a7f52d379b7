// SPDX-License-Identifier: MIT
// Bottom-sheet content: pick one check-in of the list. Answers the tapped check-in's id, or
// nothing from the close button. It opens with the focus on the chosen check-in (else the
// first); Up and Down move through the list.
import QtQuick
import QtQuick.Controls
import Velsa

Column {
    id: sheet
    property string title
    property var tiles: []
    width: parent ? parent.width : 400

    function focusTile(i) {
        const tile = tiles.itemAt(Math.max(0, Math.min(i, tiles.count - 1)));
        if (tile) tile.takeFocus();
    }
    function focusChosen() {
        for (let i = 0; i < sheet.tiles.length; ++i)
            if (sheet.tiles[i].selected) { focusTile(i); return; }
        focusTile(0);
    }
    // After the sheet's own focus handling on opening.
    onVisibleChanged: if (visible) Qt.callLater(sheet.focusChosen)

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
            font.family: Theme.sansFamily
            font.pixelSize: Theme.lead
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        Item {
            id: closeButton
            objectName: "pickerClose"
            readonly property real radius: width / 2
            width: 48; height: 48
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            GlyphIcon { anchors.centerIn: parent; kind: "close"; size: 22; color: Theme.ink }
            PressArea { anchors.fill: parent; text: "Close"; onClicked: UiPrompts.closeSheet(null) }
        }
    }
    Rectangle { width: parent.width; height: 1; color: Theme.outline }
    Repeater {
        id: tiles
        model: sheet.tiles
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "pickerTile" + index
            function takeFocus() { tileArea.forceActiveFocus() }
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
                    font.family: Theme.sansFamily
                    font.pixelSize: Theme.bodyLarge
                    color: Theme.ink
                }
                Text {
                    visible: modelData.subtitle !== ""
                    width: parent.width
                    text: modelData.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.sansFamily
                    font.pixelSize: Theme.bodyMedium
                    color: Theme.slate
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
                color: Theme.primary
            }
            PressArea {
                id: tileArea
                anchors.fill: parent
                Keys.onUpPressed: sheet.focusTile(index - 1)
                Keys.onDownPressed: sheet.focusTile(index + 1)
                text: modelData.subtitle !== "" ? modelData.time + ", " + modelData.subtitle : modelData.time
                selected: modelData.selected
                onClicked: UiPrompts.closeSheet(modelData.id)
            }
        }
    }
    Item { width: 1; height: 12 }
}
