// SPDX-License-Identifier: MIT
// Line icons of the check-in lists, drawn in one colour on a 24-unit grid: "up", "down",
// "pencil", "bin", "compare", "chevron", "arrowRight", "checkCircle", "selfCare", "chart",
// "history", "gear".
import QtQuick
import Velsa

Canvas {
    id: icon
    property string kind: "up"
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
        ctx.strokeStyle = icon.color;
        ctx.fillStyle = icon.color;
        ctx.lineWidth = 2;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        switch (kind) {
        case "up":
            ctx.moveTo(12, 19); ctx.lineTo(12, 5); ctx.moveTo(6, 11); ctx.lineTo(12, 5); ctx.lineTo(18, 11);
            break;
        case "down":
            ctx.moveTo(12, 5); ctx.lineTo(12, 19); ctx.moveTo(6, 13); ctx.lineTo(12, 19); ctx.lineTo(18, 13);
            break;
        case "arrowRight":
            ctx.moveTo(5, 12); ctx.lineTo(19, 12); ctx.moveTo(13, 6); ctx.lineTo(19, 12); ctx.lineTo(13, 18);
            break;
        case "chevron":
            ctx.moveTo(9, 6); ctx.lineTo(15, 12); ctx.lineTo(9, 18);
            break;
        case "pencil":
            ctx.moveTo(4, 20); ctx.lineTo(5, 15); ctx.lineTo(16, 4); ctx.lineTo(20, 8); ctx.lineTo(9, 19); ctx.closePath();
            ctx.moveTo(13, 7); ctx.lineTo(17, 11);
            break;
        case "bin":
            ctx.moveTo(4, 7); ctx.lineTo(20, 7); ctx.moveTo(9, 7); ctx.lineTo(9, 4); ctx.lineTo(15, 4); ctx.lineTo(15, 7);
            ctx.moveTo(6, 7); ctx.lineTo(7, 20); ctx.lineTo(17, 20); ctx.lineTo(18, 7);
            ctx.moveTo(10, 11); ctx.lineTo(10, 16); ctx.moveTo(14, 11); ctx.lineTo(14, 16);
            break;
        case "compare":
            ctx.moveTo(4, 8); ctx.lineTo(18, 8); ctx.moveTo(14, 4); ctx.lineTo(18, 8); ctx.lineTo(14, 12);
            ctx.moveTo(20, 16); ctx.lineTo(6, 16); ctx.moveTo(10, 12); ctx.lineTo(6, 16); ctx.lineTo(10, 20);
            break;
        case "checkCircle":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI);
            ctx.moveTo(8, 12.5); ctx.lineTo(11, 15.5); ctx.lineTo(16.5, 9.5);
            break;
        case "selfCare":  // a heart held by a hand
            ctx.moveTo(12, 14);
            ctx.bezierCurveTo(6, 10, 8, 4, 12, 7.5);
            ctx.bezierCurveTo(16, 4, 18, 10, 12, 14);
            ctx.moveTo(3, 16); ctx.lineTo(8, 16); ctx.lineTo(13, 18); ctx.lineTo(19, 15.5); ctx.moveTo(3, 20); ctx.lineTo(13, 21); ctx.lineTo(21, 17);
            break;
        case "chart":
            ctx.moveTo(4, 20); ctx.lineTo(20, 20);
            ctx.moveTo(6, 16); ctx.lineTo(10, 11); ctx.lineTo(14, 14); ctx.lineTo(19, 6);
            break;
        case "history":
            ctx.arc(12, 12, 8, Math.PI * 0.9, Math.PI * 2.75);
            ctx.moveTo(4.2, 9); ctx.lineTo(4, 13.5); ctx.moveTo(4.2, 9); ctx.lineTo(8.2, 10.5);
            ctx.moveTo(12, 8); ctx.lineTo(12, 12); ctx.lineTo(15, 14);
            break;
        case "gear":
            ctx.arc(12, 12, 6, 0, 2 * Math.PI);
            ctx.moveTo(14.5, 12); ctx.arc(12, 12, 2.5, 0, 2 * Math.PI);
            ctx.stroke();
            ctx.beginPath();
            ctx.lineWidth = 3.2;
            ctx.lineCap = "butt";
            for (let i = 0; i < 8; ++i) {
                const a = i * Math.PI / 4;
                ctx.moveTo(12 + Math.cos(a) * 5.5, 12 + Math.sin(a) * 5.5);
                ctx.lineTo(12 + Math.cos(a) * 9.5, 12 + Math.sin(a) * 9.5);
            }
            break;
        }
        ctx.stroke();
        ctx.restore();
    }
}
