// SPDX-License-Identifier: MIT
import QtQuick

Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.family: "Roboto"
    font.pixelSize: 21
    font.bold: true
    lineHeight: 1.2
    color: "#1B1A17"
}
