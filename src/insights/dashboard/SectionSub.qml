// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.family: "Roboto"
    font.pointSize: Theme.points(13.5)
    lineHeight: 1.45
    color: "#8A8577"
}
