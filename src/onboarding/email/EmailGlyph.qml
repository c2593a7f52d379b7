// SPDX-License-Identifier: MIT
// The e-mail scene's outlined marks: "mail" and "lock".
import QtQuick
import Velsa

Canvas {
    id: mark
    property string kind: "mail"
    property color color: Theme.primary
    property real lineWidth: 1.8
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
        ctx.lineWidth = mark.lineWidth;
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
        if (kind === "mail") {
            roundRect(3, 5.5, 18, 13, 2.5); ctx.stroke();
            ctx.beginPath(); ctx.moveTo(4, 7.5); ctx.lineTo(12, 13); ctx.lineTo(20, 7.5); ctx.stroke();
        } else if (kind === "lock") {
            roundRect(5, 10.5, 14, 10, 2.5); ctx.stroke();
            ctx.beginPath(); ctx.moveTo(8, 10.5); ctx.lineTo(8, 7.5);
            ctx.arc(12, 7.5, 4, Math.PI, 0, false); ctx.lineTo(16, 10.5); ctx.stroke();
            ctx.beginPath(); ctx.moveTo(12, 14.5); ctx.lineTo(12, 16.5); ctx.stroke();
        }
        ctx.restore();
    }
}
