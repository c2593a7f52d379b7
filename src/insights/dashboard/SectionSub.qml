// SPDX-License-Identifier: MIT
import QtQuick
import Velsa

Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.family: Theme.sansFamily
    font.pointSize: Theme.points(Theme.note)
    lineHeight: 1.45
    color: Theme.paperMuted
}
