// SPDX-License-Identifier: MIT
// A small mark that runs an action: "fullScreen" (corners outward, "Expand") or
// "exitFullScreen" (inward, "Collapse").
import QtQuick
import QtQuick.Controls
import Velsa

AbstractButton {
    id: button
    property string mark: "fullScreen"
    signal tapped()
    width: 32
    height: 32
    text: mark === "fullScreen" ? "Expand" : "Collapse"
    Accessible.name: text
    onClicked: button.tapped()

    background: Rectangle { radius: 8; color: Qt.rgba(Theme.cream.r, Theme.cream.g, Theme.cream.b, button.down ? 0.18 : 0.0) }
    contentItem: Item {
        Canvas {
            id: canvas
            anchors.centerIn: parent
            width: 16
            height: 16
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = Theme.cream
                ctx.lineWidth = 2
                ctx.lineCap = "round"
                const out = button.mark === "fullScreen"
                // One corner per quadrant; (cx, cy) is its vertex.
                const corners = out ? [[1, 1, 1, 1], [15, 1, -1, 1], [1, 15, 1, -1], [15, 15, -1, -1]]
                                    : [[6, 6, -1, -1], [10, 6, 1, -1], [6, 10, -1, 1], [10, 10, 1, 1]]
                for (const c of corners) {
                    ctx.beginPath()
                    ctx.moveTo(c[0] + 5 * c[2], c[1])
                    ctx.lineTo(c[0], c[1])
                    ctx.lineTo(c[0], c[1] + 5 * c[3])
                    ctx.stroke()
                }
            }
        }
    }
    onMarkChanged: canvas.requestPaint()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
