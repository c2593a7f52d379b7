// SPDX-License-Identifier: MIT
// Line icons of the priming sheet: "bell", "clock", "moon", "sparkles".
import QtQuick
import Velsa

Canvas {
    id: icon
    property string kind: "bell"
    property color color: Theme.black
    implicitWidth: 20
    implicitHeight: 20
    onColorChanged: requestPaint()
    onKindChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        const w = width, h = height;
        ctx.reset();
        ctx.strokeStyle = color;
        ctx.fillStyle = color;
        ctx.lineWidth = Math.max(1.6, w / 12);
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        if (kind === "bell") {
            ctx.moveTo(w * 0.2, h * 0.72);
            ctx.lineTo(w * 0.8, h * 0.72);
            ctx.moveTo(w * 0.27, h * 0.72);
            ctx.lineTo(w * 0.27, h * 0.45);
            ctx.arc(w * 0.5, h * 0.45, w * 0.23, Math.PI, 0, false);
            ctx.lineTo(w * 0.73, h * 0.72);
            ctx.moveTo(w * 0.42, h * 0.84);
            ctx.lineTo(w * 0.58, h * 0.84);
            ctx.moveTo(w * 0.5, h * 0.22);
            ctx.lineTo(w * 0.5, h * 0.14);
            ctx.stroke();
        } else if (kind === "clock") {
            ctx.arc(w / 2, h / 2, w * 0.38, 0, 2 * Math.PI);
            ctx.moveTo(w / 2, h * 0.28);
            ctx.lineTo(w / 2, h / 2);
            ctx.lineTo(w * 0.66, h * 0.6);
            ctx.stroke();
        } else if (kind === "moon") {
            ctx.arc(w * 0.48, h * 0.52, w * 0.36, 0, 2 * Math.PI);
            ctx.fill();
            ctx.globalCompositeOperation = "destination-out";
            ctx.beginPath();
            ctx.arc(w * 0.7, h * 0.36, w * 0.3, 0, 2 * Math.PI);
            ctx.fill();
            ctx.globalCompositeOperation = "source-over";
        } else if (kind === "sparkles") {
            const star = (cx, cy, r) => {
                ctx.moveTo(cx, cy - r);
                ctx.quadraticCurveTo(cx, cy, cx + r, cy);
                ctx.quadraticCurveTo(cx, cy, cx, cy + r);
                ctx.quadraticCurveTo(cx, cy, cx - r, cy);
                ctx.quadraticCurveTo(cx, cy, cx, cy - r);
            };
            star(w * 0.42, h * 0.56, w * 0.3);
            star(w * 0.76, h * 0.24, w * 0.15);
            ctx.fill();
        }
    }
}
