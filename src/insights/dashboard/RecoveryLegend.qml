// SPDX-License-Identifier: MIT
// The five recovery buckets in bar order, empty ones included.
import QtQuick
import QtQuick.Window
import Velsa

Flow {
    property var entries: []
    width: parent ? parent.width : 300
    spacing: 12

    Repeater {
        model: entries
        Row {
            spacing: 6
            Rectangle {
                width: 10
                height: 10
                anchors.verticalCenter: parent.verticalCenter
                radius: 2
                color: modelData.swatch
            }
            Row {
                Text { text: modelData.label + " · "; textFormat: Text.PlainText; font.family: Theme.sansFamily; font.pixelSize: Theme.bodySmall; color: Theme.paperInkSoft }
                Text { text: modelData.pct; textFormat: Text.PlainText; font.family: Theme.sansFamily; font.pixelSize: Theme.bodySmall; font.bold: true; color: Theme.paperInk }
                Text { text: modelData.count; textFormat: Text.PlainText; font.family: Theme.sansFamily; font.pixelSize: Theme.bodySmall; color: Theme.paperMuted }
            }
        }
    }
}
