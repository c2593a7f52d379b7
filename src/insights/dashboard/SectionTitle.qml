// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.family: Theme.sansFamily
    font.pixelSize: Theme.sectionTitle
    font.bold: true
    lineHeight: 1.2
    color: Theme.paperInk
}
