// SPDX-License-Identifier: MIT
import QtQuick

Text {
    property string caption
    text: caption.toUpperCase()
    textFormat: Text.PlainText
    font.family: "Roboto"
    font.pixelSize: 11
    font.bold: true
    font.letterSpacing: 0.9
    color: "#8A8577"
}
