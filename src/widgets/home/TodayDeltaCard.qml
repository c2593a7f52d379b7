// SPDX-License-Identifier: MIT
// The comparison of today's last two check-ins: the two largest moves (or that nothing moved)
// and the way into the full comparison. `delta` is TodayDeltaCardContent::forDelta.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: deltaCard
    property var delta: ({})
    signal compareTapped()
    objectName: "todayDeltaCard"
    implicitHeight: column.implicitHeight + 16
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    component MoverChip: Rectangle {
        property var mover
        implicitWidth: moverRow.implicitWidth + 20
        implicitHeight: 30
        radius: height / 2
        color: mover.fill
        border.width: 1
        border.color: mover.border
        Row {
            id: moverRow
            anchors.centerIn: parent
            spacing: 4
            HomeIcon { kind: mover.isUp ? "up" : "down"; color: mover.arrow; width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: mover.text
                Accessible.name: mover.spoken  // the arrow is read too
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: mover.textColor
            }
        }
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 14; leftMargin: 16; rightMargin: 16 }
        spacing: 12

        Item {
            width: parent.width
            height: 20
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                HomeIcon { kind: "compare"; color: Theme.primary; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "LAST TWO CHECK-INS"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.labelMedium
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                    color: Theme.slate
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 4
                Text { text: deltaCard.delta.beforeAt || ""; textFormat: Text.PlainText; font.pixelSize: Theme.bodySmall; color: Theme.slate }
                HomeIcon { kind: "arrowRight"; color: Theme.slate; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                Text { text: deltaCard.delta.afterAt || ""; textFormat: Text.PlainText; font.pixelSize: Theme.bodySmall; color: Theme.slate }
            }
        }

        Text {
            visible: deltaCard.delta.steady === true
            text: "Everything held steady"
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyMedium
            color: Theme.ink
        }
        Flow {
            visible: deltaCard.delta.steady !== true
            width: parent.width
            spacing: 8
            Repeater {
                model: deltaCard.delta.movers || []
                MoverChip { mover: modelData }
            }
        }

        Column {
            width: parent.width
            Rectangle { width: parent.width; height: 1; color: Theme.divider }
            AbstractButton {
                id: compareRow
                objectName: "compareCheckIns"
                width: parent.width
                height: 44
                text: "Compare check-ins"
                Accessible.name: text
                background: Rectangle { color: compareRow.down ? Theme.primaryContainer : "transparent"; radius: 8 }
                contentItem: Item {
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: compareRow.text
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.bodyMedium
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    HomeIcon {
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        kind: "chevron"; color: Theme.primary; width: 18; height: 18
                    }
                }
                onClicked: deltaCard.compareTapped()
            }
        }
    }
}
