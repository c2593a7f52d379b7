// SPDX-License-Identifier: MIT
// The small play/stop icon of a check-in card; plays the clip through the shared controller.
import QtQuick
import QtQuick.Controls
import Velsa

AbstractButton {
    id: control
    property string path: ""
    property int iconSize: 20
    property color color: Theme.primary
    readonly property bool current: buttonState.current

    objectName: "clipPlayButton"
    implicitWidth: iconSize + 16
    implicitHeight: iconSize + 16
    padding: 8
    hoverEnabled: true
    Accessible.name: buttonState.tooltip
    // Its own tooltip: the shared attached one keeps the text it had when the hover began.
    ToolTip {
        visible: control.hovered
        delay: 500
        text: buttonState.tooltip
    }

    VoiceClipPlayButtonState { id: buttonState; path: control.path }

    background: Rectangle {
        radius: width / 2
        color: control.down ? Qt.rgba(control.color.r, control.color.g, control.color.b, 0.12) : "transparent"
    }
    contentItem: Item {
        implicitWidth: control.iconSize
        implicitHeight: control.iconSize
        Rectangle {
            // stop: a rounded square
            visible: buttonState.current
            anchors.centerIn: parent
            width: control.iconSize * 0.6
            height: width
            radius: 2
            color: control.color
        }
        Canvas {
            // play, or a muted speaker in slate when the clip found no sound output
            id: playMark
            objectName: "clipPlayMark"
            property bool muted: buttonState.unplayable
            visible: !buttonState.current
            anchors.fill: parent
            onMutedChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                const s = width;
                ctx.fillStyle = muted ? Theme.slate : control.color;
                ctx.strokeStyle = Theme.slate;
                ctx.beginPath();
                if (muted) {
                    // on a 24-unit grid: the speaker, then a cross
                    const u = s / 24;
                    ctx.moveTo(3 * u, 9 * u);
                    ctx.lineTo(7 * u, 9 * u);
                    ctx.lineTo(12 * u, 5 * u);
                    ctx.lineTo(12 * u, 19 * u);
                    ctx.lineTo(7 * u, 15 * u);
                    ctx.lineTo(3 * u, 15 * u);
                    ctx.closePath();
                    ctx.fill();
                    ctx.lineWidth = 2 * u;
                    ctx.lineCap = "round";
                    ctx.beginPath();
                    ctx.moveTo(15.5 * u, 9.5 * u);
                    ctx.lineTo(20.5 * u, 14.5 * u);
                    ctx.moveTo(20.5 * u, 9.5 * u);
                    ctx.lineTo(15.5 * u, 14.5 * u);
                    ctx.stroke();
                    return;
                }
                ctx.moveTo(s * 0.28, s * 0.18);
                ctx.lineTo(s * 0.82, s * 0.5);
                ctx.lineTo(s * 0.28, s * 0.82);
                ctx.closePath();
                ctx.fill();
            }
        }
    }
    onColorChanged: playMark.requestPaint()
    onClicked: buttonState.press()
}
