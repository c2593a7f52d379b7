// SPDX-License-Identifier: MIT
// Small line marks drawn in one colour: "agenda", "meditation", "mic", "back".
import QtQuick
import Velsa

Canvas {
    id: mark
    property string kind: "agenda"
    property color color: Theme.black
    implicitWidth: 24
    implicitHeight: 24
    onColorChanged: requestPaint()
    onKindChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height) / 24;
        ctx.save();
        ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2);
        ctx.scale(s, s);
        ctx.strokeStyle = mark.color;
        ctx.fillStyle = mark.color;
        ctx.lineWidth = 2;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        function roundRect(x, y, w, h, r) {
            ctx.beginPath();
            ctx.moveTo(x + r, y);
            ctx.arcTo(x + w, y, x + w, y + h, r);
            ctx.arcTo(x + w, y + h, x, y + h, r);
            ctx.arcTo(x, y + h, x, y, r);
            ctx.arcTo(x, y, x + w, y, r);
            ctx.closePath();
        }
        if (kind === "agenda") {
            roundRect(4, 4, 16, 7, 2); ctx.stroke();
            roundRect(4, 13, 16, 7, 2); ctx.stroke();
        } else if (kind === "meditation") {
            ctx.beginPath(); ctx.arc(12, 5, 2.4, 0, 2 * Math.PI); ctx.fill();
            ctx.beginPath();
            ctx.moveTo(12, 9); ctx.lineTo(12, 14);
            ctx.moveTo(5, 10.5); ctx.quadraticCurveTo(9, 13.5, 12, 10.5); ctx.quadraticCurveTo(15, 13.5, 19, 10.5);
            ctx.moveTo(4, 19); ctx.quadraticCurveTo(12, 13, 20, 19);
            ctx.moveTo(6, 20.5); ctx.lineTo(18, 20.5);
            ctx.stroke();
        } else if (kind === "mic") {
            roundRect(9, 3, 6, 11, 3); ctx.fill();
            ctx.beginPath();
            ctx.moveTo(6, 11); ctx.quadraticCurveTo(6, 17, 12, 17); ctx.quadraticCurveTo(18, 17, 18, 11);
            ctx.moveTo(12, 17); ctx.lineTo(12, 21);
            ctx.moveTo(9, 21); ctx.lineTo(15, 21);
            ctx.stroke();
        } else if (kind === "back") {
            ctx.beginPath();
            ctx.moveTo(19, 12); ctx.lineTo(5, 12);
            ctx.moveTo(11, 6); ctx.lineTo(5, 12); ctx.lineTo(11, 18);
            ctx.stroke();
        }
        ctx.restore();
    }
}
