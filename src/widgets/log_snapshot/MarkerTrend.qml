// SPDX-License-Identifier: MIT
// A dimension's within-session trend: the painted chart, tap-downs handed to `tapped` with the
// nearest kept point's time, and a note when no point had enough of the owner's voice.
import QtQuick
import Velsa

Column {
    id: trend
    property var segments
    property int durationMs: 0
    property color lineColor: Theme.primary
    property color accentColor: Theme.amber
    property bool highIsConcern: false
    property var peak
    property var playheadMs
    property bool playheadActive: false
    property bool tappable: false
    signal tapped(int tMs)

    spacing: 4

    TrendPainter {
        id: painter
        objectName: "trendPainter"
        width: trend.width
        height: 80
        segments: trend.segments
        durationMs: trend.durationMs
        lineColor: trend.lineColor
        accentColor: trend.accentColor
        highIsConcern: trend.highIsConcern
        peak: trend.peak
        playheadMs: trend.playheadMs
        playheadActive: trend.playheadActive
        onSegmentTapped: (tMs) => trend.tapped(tMs)
        TapHandler {
            enabled: trend.tappable
            onPressedChanged: if (pressed) painter.tapAt(point.position.x)
        }
    }
    Text {
        visible: painter.nothingKept
        text: "Not enough of your voice to plot."
        textFormat: Text.PlainText
        font.pixelSize: Theme.labelSmall
        font.italic: true
        color: Theme.slate
    }
}
