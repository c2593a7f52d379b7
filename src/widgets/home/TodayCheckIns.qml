// SPDX-License-Identifier: MIT
// Today's check-ins under the delta card: "Today" with the count line, then the cards or the
// invitation to speak. A spinner until the first load has finished.
import QtQuick
import QtQuick.Controls
import Velsa

Column {
    id: list
    property alias listState: todayState
    property var controller: null
    signal startCheckIn()
    spacing: 0

    TodayCheckInsState { id: todayState; controller: list.controller }

    Item {
        visible: todayState.loading
        width: parent.width
        height: visible ? 160 : 0
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    Column {
        visible: !todayState.loading
        width: parent.width
        spacing: 0

        TodayDeltaCard {
            visible: todayState.delta !== null && todayState.delta !== undefined
            width: parent.width
            delta: todayState.delta || ({})
            onCompareTapped: todayState.openCompare()
        }
        Item { visible: todayState.delta !== null && todayState.delta !== undefined; width: 1; height: 20 }

        Item {
            width: parent.width
            height: 36
            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                text: "Today"
                textFormat: Text.PlainText
                font.pixelSize: Theme.heading
                font.weight: Font.Bold
                color: Theme.ink
            }
            Text {
                objectName: "countLine"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: todayState.countLine
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodyMedium
                color: Theme.slate
            }
        }
        Item { width: 1; height: 8 }

        // The store could not be read: say so rather than invite a first check-in.
        Rectangle {
            objectName: "todayUnavailable"
            visible: todayState.loadFailed
            width: parent.width
            height: unavailableColumn.implicitHeight + 56
            radius: 16
            color: Theme.surface
            border.width: 1
            border.color: Theme.outline
            Column {
                id: unavailableColumn
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 24 }
                spacing: 8
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Your check-ins could not be opened"
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.heading
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Velsa couldn't read its store on this computer. Nothing in it was changed or deleted."
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    lineHeight: 1.35
                    font.pixelSize: Theme.bodyMedium
                    color: Theme.slate
                }
            }
        }
        EmptyToday {
            visible: todayState.count === 0 && !todayState.loadFailed
            width: parent.width
            onSpeakTapped: list.startCheckIn()
        }
        Column {
            width: parent.width
            spacing: 12
            Repeater {
                model: todayState.cards
                LogCard { width: parent.width; content: modelData; list: todayState }
            }
        }
    }
}
