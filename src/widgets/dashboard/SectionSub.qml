// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Window

Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.family: "Roboto"
    // 13.5 px: pixel sizes are whole, so a point size at the logical DPI.
    font.pointSize: 13.5 * 72 / (Screen.logicalPixelDensity * 25.4)
    lineHeight: 1.45
    color: "#8A8577"
}
