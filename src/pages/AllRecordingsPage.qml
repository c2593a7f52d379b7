// SPDX-License-Identifier: MIT
// The archive: the last 90 days of check-ins, grouped by the day of their capture.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "allRecordingsPage"
    property alias pageState: archiveState
    AllRecordingsPageState { id: archiveState }
    background: Rectangle { color: Theme.background }
    // It opens on the newest check-in (the first card), or on Back when there is none.
    property Item _firstCard: null
    FocusOnOpen.target: archiveState.loading ? null : archiveState.count === 0 ? back : page._firstCard

    header: Rectangle {
        implicitHeight: 64
        color: Theme.background
        BackPill { id: back; anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter } }
        Text {
            anchors { left: back.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
            text: "All recordings"
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleLarge
            font.weight: Font.Bold
            color: Theme.ink
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: archiveState.loading
        visible: running
    }
    Text {
        anchors.centerIn: parent
        visible: !archiveState.loading && archiveState.count === 0
        text: archiveState.loadFailed ? "Your check-ins could not be opened." : "No check-ins yet."
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodyLarge
        color: Theme.slate
    }

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: Theme.pageMaxWidth
        visible: !archiveState.loading && archiveState.count > 0
        ListView {
            id: listView
            objectName: "archiveList"
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            topMargin: 4
            bottomMargin: 24
            clip: true
            model: archiveState.rows
            delegate: Loader {
                required property var modelData
                required property int index
                width: ListView.view.width
                sourceComponent: modelData.kind === "header" ? headerRow : cardRow
            }
        }
    }

    Component {
        id: headerRow
        Item {
            // A further gap after the previous group, none above the first.
            implicitHeight: label.implicitHeight + (parent.index === 0 ? 4 : 20) + 10
            Row {
                y: parent.parent.index === 0 ? 4 : 20
                spacing: 8
                Text {
                    id: label
                    text: parent.parent.parent.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.titleMedium
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                Text {
                    anchors.baseline: label.baseline
                    text: parent.parent.parent.modelData.date
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyMedium
                    color: Theme.slate
                }
            }
        }
    }
    Component {
        id: cardRow
        Item {
            id: cardItem
            implicitHeight: logCard.implicitHeight + 12
            LogCard {
                id: logCard
                width: parent.width
                content: parent.parent.modelData.card
                list: archiveState
            }
            Binding {
                when: cardItem.parent.index === 1  // the first row is the first day's heading
                target: page
                property: "_firstCard"
                value: logCard.openControl
            }
        }
    }
}
