// SPDX-License-Identifier: MIT
// A small spinning arc for the e-mail scene (white inside the button, teal elsewhere).
import QtQuick
import Velsa

Item {
    id: spinner
    property color color: Theme.primary
    property bool running: visible
    implicitWidth: 20
    implicitHeight: 20

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.strokeStyle = spinner.color;
            ctx.lineWidth = 2.2;
            ctx.lineCap = "round";
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2 - 2, 0, Math.PI * 1.5, false);
            ctx.stroke();
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900
            loops: Animation.Infinite
            running: spinner.running
        }
    }
    onColorChanged: arc.requestPaint()
}
