// SPDX-License-Identifier: MIT
// Small glyphs of the reset screens in one colour: "play", "lock", "close", "mic".
import QtQuick
import Velsa

Canvas {
    id: glyph
    property string kind: "play"
    property color color: Theme.black
    implicitWidth: 18
    implicitHeight: 18
    onColorChanged: requestPaint()
    onKindChanged: requestPaint()
    Accessible.ignored: true

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height) / 24;
        ctx.save();
        ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2);
        ctx.scale(s, s);
        ctx.strokeStyle = glyph.color;
        ctx.fillStyle = glyph.color;
        ctx.lineWidth = 2.2;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        if (kind === "play") {
            ctx.beginPath(); ctx.moveTo(8, 5); ctx.lineTo(19, 12); ctx.lineTo(8, 19); ctx.closePath(); ctx.fill();
        } else if (kind === "lock") {
            ctx.beginPath(); ctx.rect(5, 11, 14, 10); ctx.fill();
            ctx.beginPath(); ctx.moveTo(8, 11); ctx.lineTo(8, 8); ctx.arc(12, 8, 4, Math.PI, 0); ctx.lineTo(16, 11); ctx.stroke();
        } else if (kind === "close") {
            ctx.beginPath(); ctx.moveTo(6, 6); ctx.lineTo(18, 18); ctx.moveTo(18, 6); ctx.lineTo(6, 18); ctx.stroke();
        } else if (kind === "mic") {
            ctx.beginPath(); ctx.moveTo(12, 3); ctx.arc(12, 6, 3, -Math.PI / 2, Math.PI / 2, true);
            ctx.fillRect(9, 6, 6, 6); ctx.beginPath(); ctx.arc(12, 12, 3, 0, Math.PI); ctx.fill();
            ctx.beginPath(); ctx.arc(12, 6, 3, Math.PI, 0); ctx.fill();
            ctx.beginPath();
            ctx.moveTo(6, 11); ctx.quadraticCurveTo(6, 17, 12, 17); ctx.quadraticCurveTo(18, 17, 18, 11);
            ctx.moveTo(12, 17); ctx.lineTo(12, 21);
            ctx.stroke();
        }
        ctx.restore();
    }
}
