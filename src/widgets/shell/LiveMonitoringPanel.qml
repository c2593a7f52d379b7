// SPDX-License-Identifier: MIT
// The live markers on a dark teal card: compact (energy, stress, fatigue and a small "End") or
// expanded (all markers, the latest-window label and a large "End"); under the top row, once the
// input device changed under the check-in, "Now listening through <device>". The markers scroll when
// the card is too short; the expanded "End" stays pinned under them, always in view.
import QtQuick
import Velsa

Rectangle {
    id: panel
    objectName: "liveMonitoringPanel"
    required property QtObject overlayState
    readonly property bool expanded: overlayState.expanded
    // The "End" that shows.
    readonly property Item endButton: expanded ? endLarge : endCompact
    implicitHeight: content.implicitHeight + (footer.visible ? footer.implicitHeight + content.spacing : 0) + 2 * padding
    // Set by the view on a short window: the expanded card closes up to keep every marker in view.
    property bool tight: false
    // Tighter still (the smallest windows with a notice): the line on how markers refresh gives way.
    property bool crowded: false
    readonly property int padding: expanded ? (tight ? 16 : 24) : 14
    radius: 20
    color: Theme.overlayCard
    border.color: Qt.rgba(Theme.cream.r, Theme.cream.g, Theme.cream.b, 0.08)

    Flickable {
        objectName: "liveMonitoringScroll"
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            bottom: footer.visible ? footer.top : parent.bottom
            margins: panel.padding
            bottomMargin: footer.visible ? content.spacing : panel.padding
        }
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: parent.width
            spacing: panel.expanded ? 14 : 10

            Item {
                width: parent.width
                height: 32
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Listening"
                        textFormat: Text.PlainText
                        color: Theme.cream
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.4
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "elapsedText"
                        text: panel.overlayState.elapsedText
                        textFormat: Text.PlainText
                        color: Theme.cream
                        opacity: 0.75
                        font.pixelSize: Theme.caption
                    }
                    MiniWaveform {
                        anchors.verticalCenter: parent.verticalCenter
                        heights: panel.overlayState.waveHeights
                        tone: panel.overlayState.waveTone
                    }
                }
                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 8
                    IconButton {
                        objectName: panel.expanded ? "collapseMonitoring" : "expandMonitoring"
                        anchors.verticalCenter: parent.verticalCenter
                        mark: panel.expanded ? "exitFullScreen" : "fullScreen"
                        onTapped: panel.expanded ? panel.overlayState.collapseMonitoring() : panel.overlayState.expandMonitoring()
                    }
                    EndPillButton {
                        id: endCompact
                        objectName: "endCompact"
                        visible: !panel.expanded
                        anchors.verticalCenter: parent.verticalCenter
                        large: false
                        onTapped: panel.overlayState.endSession()
                    }
                }
            }

            // The input device changed under the check-in and the listening went on through it.
            Text {
                objectName: "inputNotice"
                visible: text !== ""
                width: parent.width
                text: panel.overlayState.inputNotice
                textFormat: Text.PlainText
                color: Theme.overlayLightAmber
                font.pixelSize: panel.expanded ? Theme.bodyMedium : Theme.caption
                wrapMode: panel.expanded ? Text.WordWrap : Text.NoWrap
                elide: panel.expanded ? Text.ElideNone : Text.ElideRight
            }

            Column {
                visible: panel.expanded
                width: parent.width
                spacing: 8
                Row {
                    Text {
                        text: "Velsa is "
                        textFormat: Text.PlainText
                        color: Theme.cream
                        font.family: Theme.serifFamily
                        font.pixelSize: Theme.figure
                    }
                    Text {
                        text: "listening."
                        textFormat: Text.PlainText
                        color: Theme.overlayLightAmber
                        font.family: Theme.serifFamily
                        font.italic: true
                        font.pixelSize: Theme.figure
                    }
                }
                Text {
                    visible: !panel.crowded
                    width: parent.width
                    text: "Markers refresh with each 10 second voice window."
                    textFormat: Text.PlainText
                    color: Theme.cream
                    opacity: 0.75
                    font.pixelSize: Theme.bodyMedium
                    wrapMode: Text.WordWrap
                }
                Item { width: 1; height: panel.tight ? 0 : 6 }
                Text {
                    text: "Latest window"
                    textFormat: Text.PlainText
                    color: Theme.cream
                    opacity: 0.6
                    font.pixelSize: Theme.bodySmall
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.4
                }
            }

            Column {
                width: parent.width
                spacing: panel.expanded ? (panel.tight ? 8 : 14) : 8
                Repeater {
                    model: panel.overlayState.markerRows
                    LiveMarkerRow {
                        required property var modelData
                        width: parent.width
                        label: modelData.label
                        waiting: modelData.waiting
                        position: modelData.position
                        gentle: modelData.gentle
                        status: modelData.status
                        expanded: panel.expanded
                    }
                }
            }
        }
    }

    Column {
        id: footer
        visible: panel.expanded
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: panel.padding }
        spacing: panel.tight ? 8 : 14
        Item {
            width: parent.width
            height: endLarge.height
            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter; right: endLarge.left; rightMargin: 12 }
                objectName: "latestWindowLabel"
                text: panel.overlayState.latestWindowLabel
                textFormat: Text.PlainText
                color: Theme.cream
                opacity: 0.75
                font.pixelSize: Theme.caption
                elide: Text.ElideRight
            }
            EndPillButton {
                id: endLarge
                objectName: "endExpanded"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                large: true
                onTapped: panel.overlayState.endSession()
            }
        }
        Text {
            width: parent.width
            text: "Your full session lands in Log Snapshot when you end."
            textFormat: Text.PlainText
            color: Theme.cream
            opacity: 0.6
            font.pixelSize: Theme.bodySmall
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
