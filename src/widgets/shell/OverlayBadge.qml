// SPDX-License-Identifier: MIT
// The round badge of the overlay's phase views, holding one mark: "wave", "check" or "warning".
import QtQuick
import Velsa

Item {
    id: badge
    property string mark: "wave"
    readonly property bool warning: mark === "warning"
    property int size: 76
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: badge.warning ? Theme.amber : Theme.cream
        opacity: badge.warning ? 0.28 : 0.12
    }
    Canvas {
        id: markCanvas
        anchors.centerIn: parent
        width: 36
        height: 36
        scale: badge.size / 76
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            if (badge.mark === "wave") {
                ctx.strokeStyle = Theme.cream
                ctx.lineWidth = 3.5
                const heights = [10, 20, 30, 20, 10]
                for (let i = 0; i < 5; ++i) {
                    const x = 4 + i * 7
                    ctx.beginPath()
                    ctx.moveTo(x, 18 - heights[i] / 2)
                    ctx.lineTo(x, 18 + heights[i] / 2)
                    ctx.stroke()
                }
            } else if (badge.mark === "check") {
                ctx.strokeStyle = Theme.cream
                ctx.lineWidth = 4
                ctx.beginPath()
                ctx.moveTo(6, 19)
                ctx.lineTo(14, 27)
                ctx.lineTo(30, 10)
                ctx.stroke()
            } else {
                ctx.strokeStyle = Theme.overlayLightAmber
                ctx.fillStyle = Theme.overlayLightAmber
                ctx.lineWidth = 3
                ctx.beginPath()
                ctx.moveTo(18, 4)
                ctx.lineTo(33, 31)
                ctx.lineTo(3, 31)
                ctx.closePath()
                ctx.stroke()
                ctx.beginPath()
                ctx.moveTo(18, 13)
                ctx.lineTo(18, 21)
                ctx.stroke()
                ctx.beginPath()
                ctx.arc(18, 26, 1.8, 0, 2 * Math.PI)
                ctx.fill()
            }
        }
    }
    onMarkChanged: markCanvas.requestPaint()
}
