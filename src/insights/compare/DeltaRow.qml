// SPDX-License-Identifier: MIT
// One dimension's change between the two check-ins, in the favourable or the warning palette.
// Heard as one line (`spoken`: "Breathing, up 26"); the arrow is drawn, not read.
import QtQuick
import Velsa

Rectangle {
    id: row
    property string title
    property string arrow: "arrow_up"
    property string amount
    property bool favourable: true
    property string spoken

    width: parent ? parent.width : 400
    height: 52
    radius: 12
    color: favourable ? Theme.primaryContainer : Theme.secondaryContainer
    border.color: favourable ? Theme.tealBorder : Theme.amberLight
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: spoken

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: icon.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        Accessible.ignored: true
        elide: Text.ElideRight
        font.family: Theme.sansFamily
        font.pixelSize: Theme.subtitle
        font.weight: Font.Medium
        color: Theme.ink
    }
    GlyphIcon {
        id: icon
        anchors.right: figure.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        kind: row.arrow
        size: 18
        color: row.favourable ? Theme.primary : Theme.amber
    }
    Text {
        id: figure
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.amount
        textFormat: Text.PlainText
        Accessible.ignored: true
        font.family: Theme.sansFamily
        font.pixelSize: Theme.bodyLarge
        font.bold: true
        color: row.favourable ? Theme.onPrimaryContainer : Theme.toneGentle
    }
}
