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
                font.pixelSize: Theme.titleMedium + 2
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

        EmptyToday {
            visible: todayState.count === 0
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
