// SPDX-License-Identifier: MIT
// The reset recommended after a check-in: eyebrow by action status, title, why, and either the
// "Marked as done" row or the start / "Done" / "Not now" buttons.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: card
    property string eyebrow
    property string title
    property string reason
    property bool completed: false
    property bool canStart: false
    property string actionLabel
    signal startRequested()
    signal doneRequested()
    signal notNowRequested()

    objectName: "recommendationCard"
    implicitHeight: body.implicitHeight + 36
    radius: 16
    color: Theme.amberPale
    border.width: 1
    border.color: Theme.amberLight

    Column {
        id: body
        x: 18
        y: 18
        width: card.width - 36
        spacing: 8

        Text {
            text: card.eyebrow
            textFormat: Text.PlainText
            font.pixelSize: Theme.labelMedium
            font.weight: Font.DemiBold
            font.letterSpacing: 0.4
            color: Theme.toneGentle
        }
        Text {
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.titleLarge
            font.weight: Font.Bold
            color: Theme.ink
        }
        Item { width: 1; height: 2 }
        Text {
            text: "Why this reset"
            textFormat: Text.PlainText
            font.pixelSize: Theme.labelMedium
            font.weight: Font.DemiBold
            color: Theme.slate
        }
        Text {
            width: parent.width
            text: card.reason
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium
            lineHeight: 1.25
            color: Theme.ink
        }
        Item { width: 1; height: 4 }
        Row {
            visible: card.completed
            spacing: 8
            Canvas {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.strokeStyle = Theme.primary;
                    ctx.lineWidth = 2.2;
                    ctx.lineCap = "round";
                    ctx.lineJoin = "round";
                    ctx.beginPath();
                    ctx.moveTo(3, 9.5);
                    ctx.lineTo(7.5, 14);
                    ctx.lineTo(15, 4.5);
                    ctx.stroke();
                }
            }
            Text {
                text: "Marked as done"
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodyMedium
                font.weight: Font.DemiBold
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        VelsaButton {
            objectName: "startResetButton"
            visible: !card.completed && card.canStart
            width: parent.width
            variant: "filled"
            text: card.actionLabel
            onClicked: card.startRequested()
        }
        Row {
            visible: !card.completed
            width: parent.width
            spacing: 10
            VelsaButton {
                objectName: "recommendationDone"
                width: (parent.width - parent.spacing) / 2
                variant: "outlined"
                text: "Done"
                onClicked: card.doneRequested()
            }
            VelsaButton {
                objectName: "recommendationNotNow"
                width: (parent.width - parent.spacing) / 2
                variant: "text"
                text: "Not now"
                onClicked: card.notNowRequested()
            }
        }
    }
}
