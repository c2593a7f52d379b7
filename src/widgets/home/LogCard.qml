// SPDX-License-Identifier: MIT
// One check-in of the Today list or the archive. `content` is LogCardContent::forCard; `list` is
// the list state whose actions the card runs. Tapping the upper region opens the snapshot;
// "Delete" asks in the card's own bar, then the list asks once more.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: card
    property var content: ({})
    property var list: null
    property bool confirming: false
    // The card's own controls keep the focus across a reload of the list (FocusHistory).
    readonly property string focusKey: "checkIn" + (content.id !== undefined ? content.id : "")
    readonly property Item openControl: openArea
    objectName: "logCard"
    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    component IconAction: AbstractButton {
        id: action
        property string kind
        implicitWidth: 32
        implicitHeight: 32
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: text
        ToolTip.delay: 500
        Accessible.name: text
        background: Rectangle { radius: 16; color: action.down ? Theme.outline : action.hovered ? Theme.mist : "transparent" }
        contentItem: HomeIcon { kind: action.kind; color: Theme.slate; implicitWidth: 18; implicitHeight: 18 }
        padding: 7
    }

    function _delete() {
        const self = card;
        const task = list.deleteCheckInFromQml(card.content.id);
        task.then(function() {
            // The card may have been rebuilt away by the reload.
            try { if (self) self._endConfirming(); } catch (e) {}
        });
    }

    // The bar opens on its "Cancel" and, when it goes, gives the keyboard back to "Delete".
    function _startConfirming() {
        const byKeys = deleteAction.activeFocus;
        confirming = true;
        if (byKeys) barCancel.forceActiveFocus(Qt.TabFocusReason);
    }
    function _endConfirming() {
        const inBar = barCancel.activeFocus || barDelete.activeFocus;
        confirming = false;
        if (inBar) deleteAction.forceActiveFocus(Qt.TabFocusReason);
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14; leftMargin: 16; rightMargin: 10 }
        spacing: 8

        Item {
            id: upper
            width: parent.width
            height: upperColumn.implicitHeight
            PressArea {
                id: openArea
                objectName: "openCheckIn"
                anchors.fill: parent
                anchors.margins: -4
                text: "Open check-in " + (card.content.time || "")
                onClicked: card.list.openSnapshotFromQml(card.content.id)
            }
            Column {
                id: upperColumn
                width: parent.width
                spacing: 10
                Item {
                    width: parent.width
                    height: Math.max(heading.implicitHeight, actions.implicitHeight)
                    Row {
                        id: heading
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: card.content.time
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.titleMedium
                            font.weight: Font.Bold
                            color: Theme.ink
                        }
                        Text {
                            text: card.content.dayAndDuration
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodyMedium
                            color: Theme.slate
                            anchors.baseline: parent.children[0].baseline
                        }
                    }
                    Row {
                        id: actions
                        visible: !card.confirming
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        IconAction { objectName: "addNoteButton"; text: "Add note"; kind: "pencil"; onClicked: card.list.addNoteFromQml(card.content.id) }
                        IconAction { id: deleteAction; objectName: "deleteButton"; text: "Delete"; kind: "bin"; onClicked: card._startConfirming() }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    visible: (card.content.chips || []).length > 0
                    Repeater {
                        model: card.content.chips || []
                        Row {
                            spacing: 3
                            HomeIcon {
                                kind: modelData.isUp ? "up" : "down"
                                color: modelData.arrowColor
                                width: 14; height: 14
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: modelData.title
                                Accessible.name: modelData.spoken  // the arrow is read too
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                font.weight: Font.Medium
                                color: modelData.titleColor
                            }
                        }
                    }
                }
                Row {
                    visible: !!card.content.resetLine
                    spacing: 6
                    HomeIcon {
                        kind: card.content.resetLine && card.content.resetLine.completed ? "checkCircle" : "selfCare"
                        color: card.content.resetLine && card.content.resetLine.completed ? Theme.primary : Theme.amber
                        width: 16; height: 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: card.content.resetLine ? card.content.resetLine.text : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        font.weight: Font.Medium
                        color: card.content.resetLine ? card.content.resetLine.color : Theme.slate
                    }
                }
            }
        }

        // Lower region, outside the tap area.
        Rectangle {
            objectName: "confirmBar"
            visible: card.confirming
            width: parent.width
            // Two lines of question where the card is narrow, clear of the buttons.
            height: visible ? Math.max(48, question.implicitHeight + 16) : 0
            radius: 10
            color: Theme.secondaryContainer
            Text {
                id: question
                anchors { left: parent.left; leftMargin: 12; right: barButtons.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                wrapMode: Text.WordWrap
                text: "Delete this check-in?"
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodyMedium
                font.weight: Font.Medium
                color: Theme.onSecondaryContainer
            }
            Row {
                id: barButtons
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                spacing: 8  // a focused button's ring stays off its neighbour
                VelsaButton {
                    id: barCancel
                    objectName: "confirmBarCancel"
                    text: "Cancel"; variant: "text"; implicitHeight: 36; topPadding: 6; bottomPadding: 6
                    onClicked: card._endConfirming()
                }
                VelsaButton {
                    id: barDelete
                    objectName: "confirmBarDelete"
                    text: "Delete"; destructive: true; implicitHeight: 36; topPadding: 6; bottomPadding: 6
                    onClicked: card._delete()
                }
            }
        }
        Item {
            objectName: "playerStrip"
            visible: !card.confirming
            width: parent.width
            height: visible ? (hasClip ? 36 : 2) : 0
            readonly property bool hasClip: (card.content.clipPath || "") !== ""
            VoiceClipPlayButton {
                id: playButton
                visible: parent.hasClip
                x: -8  // the icon lines up with the heading
                path: card.content.clipPath || ""
                iconSize: 20
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: parent.hasClip
                // Clear of the button's round focus ring and its halo, with room to spare.
                x: playButton.x + playButton.width + Theme.focusRingGap + 2 * Theme.focusRingWidth + 4
                text: "Voice clip"
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.slate
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
