// SPDX-License-Identifier: MIT
// The private note of one check-in, shown in a bottom sheet. "Save" (or Ctrl+Return) hands the
// field's text back; "Cancel" closes without a result. LogNoteSheet::show decides what changed.
// In the field Return starts a new line and Tab moves on to the buttons; the field and "Save"
// tell assistive technology so.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Item {
    id: sheet
    property string note
    objectName: "logNoteSheet"
    implicitHeight: column.implicitHeight + 20 + 20 + Qt.inputMethod.keyboardRectangle.height

    function _save() { UiPrompts.closeSheet(field.text); }
    FocusOnOpen.target: field

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 20; rightMargin: 20; topMargin: 8 }
        spacing: 0
        Text {
            text: "Add a note"
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleLarge
            font.weight: Font.Bold
            color: Theme.ink
        }
        Item { width: 1; height: 6 }
        Text {
            width: parent.width
            text: "A private note for context. Only you see it."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium
            color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.5)
        }
        Item { width: 1; height: 16 }
        Rectangle {
            id: fieldBox
            width: parent.width
            radius: 12
            color: Theme.mist
            border.width: field.activeFocus ? 2 : 0
            border.color: Theme.primary
            readonly property real lineHeight: fontMetrics.lineSpacing
            height: Math.min(Math.max(field.contentHeight, 3 * lineHeight), 8 * lineHeight) + field.topPadding + field.bottomPadding
            FontMetrics { id: fontMetrics; font: field.font }
            ScrollView {
                anchors.fill: parent
                clip: true
                TextArea {
                    id: field
                    objectName: "noteField"
                    text: sheet.note
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    placeholderText: "Anything worth remembering about this log…"
                    readonly property string keysHint: "Enter starts a new line. Ctrl+Enter saves the note."
                    Accessible.name: "Add a note"
                    Accessible.description: keysHint
                    // TextArea puts its placeholder there when accessibility comes on: the hint wins.
                    Accessible.onDescriptionChanged: if (Accessible.description !== keysHint) Accessible.description = keysHint
                    placeholderTextColor: Theme.slate
                    font.pixelSize: Theme.bodyLarge
                    color: Theme.ink
                    padding: 14
                    background: null
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true;
                            sheet._save();
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 20 }
        Row {
            width: parent.width
            spacing: 12
            VelsaButton {
                objectName: "noteCancel"
                width: (parent.width - parent.spacing) / 2
                text: "Cancel"
                variant: "outlined"
                onClicked: UiPrompts.closeSheet(null)
            }
            VelsaButton {
                objectName: "noteSave"
                width: (parent.width - parent.spacing) / 2
                text: "Save"
                Accessible.description: "Ctrl+Enter"
                onClicked: sheet._save()
            }
        }
    }

    // The field has the focus as the sheet opens; after the first frame the cursor goes to the
    // end of the text.
    Component.onCompleted: Qt.callLater(function() { field.cursorPosition = field.length; })
}
