// SPDX-License-Identifier: MIT
// A bubble's fill and 1-px border: radius 18 on three corners, 5 on the sharp one.
import QtQuick
import Velsa

Canvas {
    id: shape
    property color fill: Theme.secondaryContainer
    property color stroke: Theme.amberBorder
    property bool sharpTopLeft: true
    onFillChanged: requestPaint()
    onStrokeChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const w = width - 1, h = height - 1, big = Math.min(18, w / 2, h / 2), small = 5;
        const tl = sharpTopLeft ? small : big, tr = sharpTopLeft ? big : small;
        ctx.beginPath();
        ctx.moveTo(0.5 + tl, 0.5);
        ctx.lineTo(0.5 + w - tr, 0.5);
        ctx.arcTo(0.5 + w, 0.5, 0.5 + w, 0.5 + tr, tr);
        ctx.lineTo(0.5 + w, 0.5 + h - big);
        ctx.arcTo(0.5 + w, 0.5 + h, 0.5 + w - big, 0.5 + h, big);
        ctx.lineTo(0.5 + big, 0.5 + h);
        ctx.arcTo(0.5, 0.5 + h, 0.5, 0.5 + h - big, big);
        ctx.lineTo(0.5, 0.5 + tl);
        ctx.arcTo(0.5, 0.5, 0.5 + tl, 0.5, tl);
        ctx.closePath();
        ctx.fillStyle = fill;
        ctx.fill();
        ctx.lineWidth = 1;
        ctx.strokeStyle = stroke;
        ctx.stroke();
    }
}
