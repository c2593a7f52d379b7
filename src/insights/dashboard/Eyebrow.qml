// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Text {
    property string caption
    text: caption.toUpperCase()
    textFormat: Text.PlainText
    font.family: Theme.sansFamily
    font.pixelSize: Theme.labelSmall
    font.bold: true
    font.letterSpacing: 0.9
    color: Theme.paperMuted
}
