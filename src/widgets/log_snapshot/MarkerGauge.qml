// SPDX-License-Identifier: MIT
// The card of one dimension: name and hint, verdict with its arrow in the tone colour, the trend
// (synchronised with the clip when it is on this machine), time axis, legend, read line, and the
// explainer when opened.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: card
    property var gaugeData
    property int sessionLengthMs: 0
    property var clipPath: null
    property var driversLoader
    readonly property alias gaugeState: gs

    objectName: "markerGauge_" + gs.key
    implicitHeight: content.implicitHeight + 32
    radius: 16
    color: Theme.white
    border.width: 1
    border.color: Theme.divider

    MarkerGaugeState {
        id: gs
        gauge: card.gaugeData
        sessionLengthMs: card.sessionLengthMs
        clipPath: card.clipPath
        driversLoader: card.driversLoader
    }

    // Faint shadow.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: parent.radius
        color: Theme.gaugeShadow
    }

    component Arrow: Canvas {
        property string direction: "flat"
        property color color
        width: 14
        height: 14
        onDirectionChanged: requestPaint()
        onColorChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.strokeStyle = color;
            ctx.lineWidth = 1.8;
            ctx.lineCap = "round";
            ctx.lineJoin = "round";
            ctx.translate(7, 7);
            ctx.rotate(direction === "up" ? -Math.PI / 2 : direction === "down" ? Math.PI / 2 : 0);
            ctx.beginPath();
            ctx.moveTo(-5, 0); ctx.lineTo(5, 0);
            ctx.moveTo(1.5, -3.5); ctx.lineTo(5, 0); ctx.lineTo(1.5, 3.5);
            ctx.stroke();
        }
    }

    component ExplainerRow: Column {
        property string label
        property string body
        width: parent ? parent.width : 0
        spacing: 2
        Text { text: parent.label; textFormat: Text.PlainText; font.pixelSize: Theme.labelMedium; font.weight: Font.Bold; color: Theme.ink }
        Text { width: parent.width; text: parent.body; textFormat: Text.PlainText; wrapMode: Text.WordWrap; font.pixelSize: Theme.bodySmall; color: Theme.inkSoft }
    }

    component Swatch: Item {
        property string kind: "band"
        width: 16
        height: 10
        Rectangle {
            visible: parent.kind === "band"
            anchors.fill: parent
            radius: 3
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
            border.width: 1
            border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.35)
        }
        Rectangle {
            visible: parent.kind === "line"
            anchors.verticalCenter: parent.verticalCenter
            width: 16; height: 2; radius: 1
            color: Theme.primary
        }
        Row {
            visible: parent.kind === "dash"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Repeater { model: 3; Rectangle { width: 3; height: 1; color: Theme.slateLight } }
        }
    }

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8

        Item {
            id: header
            width: parent.width
            height: Math.max(titles.implicitHeight, verdictRow.implicitHeight)
            Column {
                id: titles
                anchors.left: parent.left
                anchors.right: verdictRow.left
                anchors.rightMargin: 8
                spacing: 2
                Text { text: gs.name; textFormat: Text.PlainText; font.pixelSize: Theme.titleMedium; font.weight: Font.DemiBold; color: Theme.ink }
                Text { visible: gs.hint !== ""; text: gs.hint; textFormat: Text.PlainText; font.pixelSize: Theme.bodySmall; color: Theme.slate }
            }
            Row {
                id: verdictRow
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 2
                spacing: 6
                Arrow { direction: gs.arrow; color: gs.toneColor; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "verdict"; text: gs.verdict; textFormat: Text.PlainText; font.pixelSize: Theme.bodyMedium; font.weight: Font.DemiBold; color: gs.toneColor; anchors.verticalCenter: parent.verticalCenter }
                Canvas {
                    width: 14; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    rotation: gs.expanded ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 180 } }
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.strokeStyle = Theme.slate;
                        ctx.lineWidth = 1.6;
                        ctx.lineCap = "round";
                        ctx.beginPath();
                        ctx.moveTo(3, 5); ctx.lineTo(7, 9); ctx.lineTo(11, 5);
                        ctx.stroke();
                    }
                }
            }
            PressArea {
                anchors.fill: parent
                text: gs.accessibleName
                Accessible.description: gs.expanded ? "Hide details" : "Show details"
                onClicked: gs.toggleExpanded()
            }
        }

        MarkerTrend {
            width: parent.width
            segments: gs.plotted
            durationMs: card.sessionLengthMs
            highIsConcern: gs.highIsConcern
            peak: gs.peak
            playheadMs: gs.playheadMs
            playheadActive: gs.playheadActive
            tappable: gs.synced
            onTapped: (tMs) => gs.tapSegment(tMs)
        }

        Item {
            id: axis
            visible: gs.showTimeAxis
            width: parent.width
            height: 14
            Repeater {
                model: gs.axisTicks
                Item {
                    required property var modelData
                    readonly property real tickX: modelData.fraction * (axis.width - 16) + 8
                    Rectangle { x: tickX; y: 0; width: 1; height: 2.5; color: Theme.divider }
                    Text {
                        y: 3.5
                        x: Math.max(0, Math.min(axis.width - width, tickX - width / 2))
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.micro
                        color: Theme.slateLight
                    }
                }
            }
        }

        Row {
            spacing: 14
            Row { spacing: 5; Swatch { kind: "band"; anchors.verticalCenter: parent.verticalCenter } Text { text: "your usual range"; textFormat: Text.PlainText; font.pixelSize: Theme.labelSmall; color: Theme.slate } }
            Row { spacing: 5; Swatch { kind: "line"; anchors.verticalCenter: parent.verticalCenter } Text { text: "You"; textFormat: Text.PlainText; font.pixelSize: Theme.labelSmall; color: Theme.slate } }
            Row { spacing: 5; Swatch { kind: "dash"; anchors.verticalCenter: parent.verticalCenter } Text { text: "your baseline"; textFormat: Text.PlainText; font.pixelSize: Theme.labelSmall; color: Theme.slate } }
        }

        Text {
            objectName: "readLine"
            visible: gs.readLine !== ""
            width: parent.width
            text: gs.readLine
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodyMedium
            color: Theme.inkSoft
        }

        Rectangle {
            visible: gs.expanded
            width: parent.width
            height: visible ? explainer.implicitHeight + 24 : 0
            radius: 12
            color: Theme.mistPale
            Column {
                id: explainer
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                ExplainerRow { visible: gs.hint !== ""; label: "What this measures"; body: gs.hint }
                ExplainerRow { label: "How to read it"; body: "Compared to your own recent voice. In range = normal for you." }
                ExplainerRow { visible: gs.driversText !== ""; label: "What shaped it"; body: gs.driversText }
                Text {
                    objectName: "fullPatternLink"
                    text: "See the full pattern →"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyMedium
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    PressArea { anchors.fill: parent; text: "See the full pattern"; onClicked: gs.openFullPattern() }
                }
            }
        }
    }
}
