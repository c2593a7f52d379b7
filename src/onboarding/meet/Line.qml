// SPDX-License-Identifier: MIT
// One spoken line: fades in (ease-out) and slides up from 0.12 of its height (ease-out-cubic)
// over 500 ms when created.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: root
    property string text
    property bool title: false
    property bool muted: false
    width: parent ? parent.width : implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        width: root.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: root.title ? Theme.sceneTitleLarge : Theme.headingCompact
        font.weight: root.title ? Font.Bold : Font.Medium
        font.letterSpacing: root.title ? -0.5 : -0.1
        lineHeight: 1.4
        color: root.muted ? Theme.slate : Theme.ink
        opacity: 0
        transform: Translate { id: slide; y: label.implicitHeight * 0.12 }
    }
    ParallelAnimation {
        running: true
        NumberAnimation { target: label; property: "opacity"; from: 0; to: 1; duration: 500; easing.type: Easing.OutQuad }
        NumberAnimation { target: slide; property: "y"; from: label.implicitHeight * 0.12; to: 0; duration: 500; easing.type: Easing.OutCubic }
    }
}
