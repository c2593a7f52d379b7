// SPDX-License-Identifier: MIT
// Small line icons of the detail and compare pages, drawn on a 24-unit grid with rounded strokes:
// "close", "edit", "arrow_forward", "arrow_up", "arrow_down", "check", "hourglass", "flat",
// "trending_up", "trending_down".
import QtQuick
import Velsa

Canvas {
    id: icon
    property string kind: "close"
    property color color: Theme.ink
    property real size: 18
    width: size
    height: size
    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onPaint: {
        const c = getContext("2d")
        c.reset()
        const s = width / 24
        c.scale(s, s)
        c.strokeStyle = icon.color
        c.fillStyle = icon.color
        c.lineWidth = 2.2
        c.lineCap = "round"
        c.lineJoin = "round"
        c.beginPath()
        switch (icon.kind) {
        case "close":
            c.moveTo(6, 6); c.lineTo(18, 18); c.moveTo(18, 6); c.lineTo(6, 18); break
        case "edit":
            c.moveTo(4, 20); c.lineTo(4, 16); c.lineTo(15, 5); c.lineTo(19, 9); c.lineTo(8, 20); c.closePath()
            c.moveTo(13, 7); c.lineTo(17, 11); break
        case "arrow_forward":
            c.moveTo(4, 12); c.lineTo(20, 12); c.moveTo(14, 6); c.lineTo(20, 12); c.lineTo(14, 18); break
        case "arrow_up":
            c.moveTo(12, 20); c.lineTo(12, 4); c.moveTo(6, 10); c.lineTo(12, 4); c.lineTo(18, 10); break
        case "arrow_down":
            c.moveTo(12, 4); c.lineTo(12, 20); c.moveTo(6, 14); c.lineTo(12, 20); c.lineTo(18, 14); break
        case "check":
            c.moveTo(5, 12.5); c.lineTo(10, 17.5); c.lineTo(19, 7); break
        case "hourglass":
            c.moveTo(6, 3); c.lineTo(18, 3); c.moveTo(6, 21); c.lineTo(18, 21)
            c.moveTo(7, 3); c.lineTo(7, 7); c.lineTo(12, 12); c.lineTo(17, 7); c.lineTo(17, 3)
            c.moveTo(7, 21); c.lineTo(7, 17); c.lineTo(12, 12); c.lineTo(17, 17); c.lineTo(17, 21); break
        case "flat":
            c.moveTo(3, 12); c.lineTo(20, 12); c.moveTo(15, 7); c.lineTo(20, 12); c.lineTo(15, 17); break
        case "trending_up":
            c.moveTo(3, 17); c.lineTo(9, 11); c.lineTo(13, 15); c.lineTo(21, 7)
            c.moveTo(15, 7); c.lineTo(21, 7); c.lineTo(21, 13); break
        case "trending_down":
            c.moveTo(3, 7); c.lineTo(9, 13); c.lineTo(13, 9); c.lineTo(21, 17)
            c.moveTo(15, 17); c.lineTo(21, 17); c.lineTo(21, 11); break
        }
        c.stroke()
    }
}
