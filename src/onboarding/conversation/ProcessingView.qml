// SPDX-License-Identifier: MIT
// Shown once "See my results" was pressed, until the flow opens the main shell.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: root
    color: Theme.white

    Column {
        anchors.centerIn: parent
        width: root.width
        KivoOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 88
            orbState: KivoOrbState.Listening
        }
        Item { width: 1; height: 28 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Analyzing your voice…"
            textFormat: Text.PlainText
            font.pixelSize: Theme.headingSmall; font.weight: Font.Bold; font.letterSpacing: -0.3
            color: Theme.ink
        }
        Item { width: 1; height: 8 }
        Text {
            x: 40
            width: root.width - 80
            text: "One moment while I read what I heard — then I'll take you home."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pointSize: Theme.points(Theme.prose)
            lineHeight: 1.4
            color: Theme.slate
        }
        Item { width: 1; height: 28 }
        Canvas { // circular progress, teal, stroke 2.4
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22; height: 22
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.strokeStyle = Theme.primary;
                ctx.lineWidth = 2.4;
                ctx.lineCap = "round";
                ctx.beginPath();
                ctx.arc(11, 11, 11 - 1.2, 0, 1.5 * Math.PI);
                ctx.stroke();
            }
            RotationAnimator on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: root.visible }
        }
    }
}
