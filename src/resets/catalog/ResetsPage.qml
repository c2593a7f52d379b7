// SPDX-License-Identifier: MIT
// The Resets tab: goal chips over the catalogue in group sections; a tap opens the reset.
// `handoff` (onHandoff) carries a finished reset's check-in request to the shell.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    signal handoff(var handoff)
    property alias pageState: resetsState
    ResetsPageState {
        id: resetsState
        onHandoff: (h) => page.handoff(h)
    }
    background: Rectangle { color: Theme.resetBackground }
    // Starting a reset is what the tab is for: the focus starts on the first one that can run.
    property Item _firstRow: null
    Component.onCompleted: Qt.callLater(() => { if (page._firstRow) page._firstRow.forceActiveFocus() })

    AdaptiveContent {
        anchors.fill: parent
        maxWidth: 680
        Flickable {
            objectName: "resetsScroll"
            anchors.fill: parent
            contentHeight: list.implicitHeight + 12 + 140
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: list
                x: 22
                y: 12
                width: parent.width - 44
                Text {
                    text: "Resets"
                    font.pixelSize: Theme.sceneTitleLarge
                    font.weight: 700
                    font.letterSpacing: -0.4
                    color: Theme.resetInk
                }
                Item { width: 1; height: 14 }
                ResetFilterChips {
                    width: parent.width
                    goal: resetsState.goal
                    onGoalSelected: (g) => resetsState.goal = g
                }
                Repeater {
                    model: resetsState.sections
                    Column {
                        id: section
                        width: list.width
                        property var rows: modelData.rows
                        Item { width: 1; height: 22 }
                        Text {
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.heading
                            font.weight: 700
                            font.letterSpacing: -0.3
                            color: Theme.resetInk
                        }
                        Item { width: 1; height: 12 }
                        Rectangle {
                            width: parent.width
                            height: rowsColumn.implicitHeight + 2
                            radius: 16
                            color: Theme.white
                            border.width: 1
                            border.color: Theme.resetBorder
                            clip: true
                            Column {
                                id: rowsColumn
                                x: 1; y: 1
                                width: parent.width - 2
                                Repeater {
                                    model: section.rows
                                    ResetRow {
                                        id: resetRow
                                        width: rowsColumn.width
                                        exercise: modelData
                                        Component.onCompleted: if (enabled && page._firstRow === null) page._firstRow = resetRow
                                        showDivider: index < section.rows.length - 1
                                        onTapped: resetsState.open(modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
