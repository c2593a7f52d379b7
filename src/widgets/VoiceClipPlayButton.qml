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
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: buttonState.tooltip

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
            // play; struck through in slate when the clip found no sound output
            id: playMark
            objectName: "clipPlayMark"
            property bool struck: buttonState.unplayable
            visible: !buttonState.current
            anchors.fill: parent
            onStruckChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                const s = width;
                ctx.fillStyle = struck ? Theme.slate : control.color;
                ctx.beginPath();
                ctx.moveTo(s * 0.28, s * 0.18);
                ctx.lineTo(s * 0.82, s * 0.5);
                ctx.lineTo(s * 0.28, s * 0.82);
                ctx.closePath();
                ctx.fill();
                if (struck) {
                    ctx.strokeStyle = Theme.slate;
                    ctx.lineWidth = Math.max(1.5, s * 0.09);
                    ctx.lineCap = "round";
                    ctx.beginPath();
                    ctx.moveTo(s * 0.12, s * 0.12);
                    ctx.lineTo(s * 0.88, s * 0.88);
                    ctx.stroke();
                }
            }
        }
    }
    onColorChanged: playMark.requestPaint()
    onClicked: buttonState.press()
}
