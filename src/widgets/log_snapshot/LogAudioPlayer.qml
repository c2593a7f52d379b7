// SPDX-License-Identifier: MIT
// The clip row of the snapshot page: round play/stop button (a stop square while its clip plays:
// pressing it stops and rewinds), 38-bar waveform (tap or drag seeks
// the loaded clip), position on the left and length on the right.
import QtQuick
import QtQuick.Controls
import Velsa

Rectangle {
    id: player
    property string path
    readonly property alias playerState: audioState
    readonly property Item playControl: playButton

    objectName: "logAudioPlayer"
    implicitHeight: 84
    radius: 16
    color: Theme.primaryContainer
    border.width: 1
    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.35)

    LogAudioPlayerState { id: audioState; path: player.path }

    // Soft shadow under the round button.
    Rectangle {
        x: playButton.x - 2
        y: playButton.y + 2
        width: 52
        height: 52
        radius: 26
        color: Qt.rgba(playButton.fill.r, playButton.fill.g, playButton.fill.b, 0.18)
    }
    AbstractButton {
        id: playButton
        objectName: "playerButton"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        readonly property color fill: audioState.unplayable ? Theme.slate : Theme.primary
        Accessible.name: audioState.unplayable ? audioState.notice : audioState.current ? "Stop" : "Play recording"
        background: Rectangle { radius: 24; color: playButton.down ? Qt.darker(playButton.fill, 1.1) : playButton.fill }
        contentItem: Item {
            Rectangle {
                visible: audioState.current
                anchors.centerIn: parent
                width: 14
                height: 14
                radius: 2
                color: Theme.white
            }
            Canvas {
                // play, or a muted speaker when the clip found no sound output
                id: playMark
                property bool muted: audioState.unplayable
                visible: !audioState.current
                anchors.centerIn: parent
                width: muted ? 22 : 18
                height: width
                onMutedChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.fillStyle = Theme.white;
                    ctx.strokeStyle = Theme.white;
                    ctx.beginPath();
                    if (muted) {
                        // on a 24-unit grid: the speaker, then a cross
                        const u = width / 24;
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
                    ctx.moveTo(4, 1.5);
                    ctx.lineTo(17, 9);
                    ctx.lineTo(4, 16.5);
                    ctx.closePath();
                    ctx.fill();
                }
            }
        }
        onClicked: audioState.toggle()
    }

    Column {
        anchors.left: playButton.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Item {
            id: waveform
            objectName: "waveform"
            width: parent.width
            height: 34
            Row {
                anchors.fill: parent
                Repeater {
                    model: audioState.bars
                    Item {
                        required property int index
                        required property var modelData
                        width: waveform.width / 38
                        height: waveform.height
                        Rectangle {
                            x: 1
                            width: Math.max(0, parent.width - 2)
                            height: Math.max(3, Math.min(34, modelData * 34))
                            anchors.verticalCenter: parent.verticalCenter
                            radius: 2
                            color: index / 38 <= audioState.progress ? Theme.primary : Theme.tealLight
                        }
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => audioState.seekAt(mouse.x, width)
                onPositionChanged: (mouse) => { if (pressed) audioState.seekAt(mouse.x, width) }
            }
        }
        Text {
            objectName: "clipNotice"
            width: parent.width
            visible: audioState.unplayable
            text: audioState.notice
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.labelSmall
            font.weight: Font.Medium
            color: Theme.toneGentle
        }
        Item {
            width: parent.width
            height: positionLabel.implicitHeight
            visible: !audioState.unplayable
            Text {
                id: positionLabel
                objectName: "clipPosition"
                text: audioState.positionText
                textFormat: Text.PlainText
                font.pixelSize: Theme.labelSmall
                color: Theme.slate
            }
            Text {
                objectName: "clipDuration"
                anchors.right: parent.right
                text: audioState.durationText
                textFormat: Text.PlainText
                font.pixelSize: Theme.labelSmall
                color: Theme.slate
            }
        }
    }
}
