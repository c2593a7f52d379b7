// SPDX-License-Identifier: MIT
// The first-run coach mark: a dark scrim, a pulsing amber halo around the tab bar's
// microphone, an arrow pointing at it and a card explaining it. A tap on the scrim, halo or
// arrow dismisses; a tap on the card outside "Got it" does nothing.
import QtQuick
import QtQuick.Controls
import Velsa

FocusScope {
    id: coachmark
    objectName: "firstRunCoachmark"
    // Distance of the page's bottom edge above the window's (no system inset on the desktop).
    property real bottomInset: 0
    signal dismissed()
    // Enter dismisses at once; Tab has nowhere else to go.
    FocusOnOpen.target: gotIt

    Rectangle {  // scrim
        objectName: "coachmarkScrim"
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { anchors.fill: parent; onClicked: coachmark.dismissed() }
    }

    Item {
        id: halo
        objectName: "coachmarkHalo"
        width: 78; height: 78
        x: coachmark.width / 2 - 39
        y: coachmark.height - coachmark.bottomInset - 23 - height
        property real t: 0
        SequentialAnimation on t {
            loops: Animation.Infinite
            running: coachmark.visible
            NumberAnimation { from: 0; to: 1; duration: 1800; easing.type: Easing.Linear }
            NumberAnimation { from: 1; to: 0; duration: 1800; easing.type: Easing.Linear }
        }
        scale: 1 + 0.12 * t
        opacity: Math.max(0, Math.min(1, 0.9 - 0.45 * t))
        Rectangle {  // glow
            anchors.centerIn: parent
            width: parent.width + 16; height: width; radius: width / 2
            color: "transparent"
            border.color: Theme.amberHalo
            border.width: 8
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: Theme.amber
            border.width: 3
        }
        MouseArea { anchors.fill: parent; onClicked: coachmark.dismissed() }
    }

    Canvas {
        id: arrow
        objectName: "coachmarkArrow"
        width: 22; height: 40
        x: coachmark.width / 2 - 11
        y: coachmark.height - coachmark.bottomInset - 93 - height
        onPaint: {
            const ctx = getContext("2d");
            const w = width, h = height;
            ctx.reset();
            ctx.strokeStyle = Theme.white;
            ctx.lineWidth = 3;
            ctx.lineCap = "round";
            ctx.lineJoin = "round";
            ctx.beginPath();
            ctx.moveTo(w / 2, 0);
            ctx.lineTo(w / 2, 0.8 * h);
            ctx.moveTo(w / 2 - 7, 0.8 * h - 7);
            ctx.lineTo(w / 2, 0.8 * h);
            ctx.lineTo(w / 2 + 7, 0.8 * h - 7);
            ctx.stroke();
        }
        MouseArea { anchors.fill: parent; onClicked: coachmark.dismissed() }
    }

    Rectangle {
        id: card
        objectName: "coachmarkCard"
        x: 26
        width: coachmark.width - 52
        height: cardColumn.implicitHeight + 40
        readonly property real restY: coachmark.height - coachmark.bottomInset - 133 - height
        property real progress: 0   // 0 → 1 over the entrance
        y: restY + (1 - easedSlide) * 0.18 * height
        readonly property real easedSlide: 1 - Math.pow(1 - progress, 3)          // ease-out cubic
        opacity: 1 - (1 - progress) * (1 - progress)                              // ease-out
        radius: 20
        color: Theme.white

        MouseArea { anchors.fill: parent }  // taps on the card itself do nothing

        // 100 ms after the coach mark shows, which may be well after it was made: it opens hidden
        // when the priming sheet is up over the shell, and comes in once the sheet has gone.
        Timer {
            interval: 100
            running: coachmark.visible && card.progress === 0 && !entrance.running
            onTriggered: entrance.start()
        }
        NumberAnimation { id: entrance; target: card; property: "progress"; from: 0; to: 1; duration: 450 }

        Column {
            id: cardColumn
            x: 20; y: 20
            width: parent.width - 40
            spacing: 10
            Text {
                width: parent.width
                text: "This is the whole app"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.titleLarge
                font.weight: Font.Bold
                color: Theme.ink
            }
            Text {
                width: parent.width
                text: "Tap the mic any time you want to check in — morning, night, whenever something's on your mind. I'll take it from there."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodyLarge
                lineHeight: 1.3
                color: Theme.slate
            }
            Item { width: 1; height: 4 }
            VelsaButton {
                id: gotIt
                objectName: "coachmarkGotIt"
                text: "Got it"
                variant: "filled"
                onClicked: coachmark.dismissed()
            }
        }
    }
}
