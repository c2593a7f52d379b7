// SPDX-License-Identifier: MIT
// The conversation's microphone: a 72-px circle in a 92-px square. Amber microphone while Kivo
// waits for an answer, orange stop while listening (both tappable, with a pulsing ring behind),
// grey and inert otherwise; fill and shadow changes take 250 ms.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: root
    property int phase: ConversationSceneState.Typing
    signal tapped()
    // Gives the button the focus; while it cannot be pressed it takes the focus back as soon
    // as it can.
    function takeFocus() { area.forceActiveFocus(); }
    readonly property bool awaiting: phase === ConversationSceneState.AwaitUser
    readonly property bool listening: phase === ConversationSceneState.Listening
    readonly property bool tappable: awaiting || listening
    property real v: 0 // the pulse, 0 → 1 → 0 every 3.6 s

    implicitWidth: 92
    implicitHeight: 92

    SequentialAnimation on v { // the pulse lives as long as the button
        loops: Animation.Infinite
        running: root.tappable
        NumberAnimation { from: 0; to: 1; duration: 1800 }
        NumberAnimation { from: 1; to: 0; duration: 1800 }
    }

    Rectangle { // pulse ring
        visible: root.tappable
        anchors.centerIn: parent
        width: 86; height: 86; radius: 43
        color: "transparent"
        border.width: 2
        border.color: Theme.amber
        scale: 1 + 0.18 * root.v
        opacity: Math.max(0, Math.min(1, 0.5 - 0.4 * root.v))
    }

    Canvas { // amber shadow: 45 %, 10 px down, blur 24
        id: shadow
        width: 72 + 48; height: 72 + 48
        x: (root.width - width) / 2
        y: (root.height - height) / 2 + 10
        opacity: root.awaiting ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const c = width / 2;
            const g = ctx.createRadialGradient(c, c, 24, c, c, 60);
            g.addColorStop(0, Theme.micGlow);
            g.addColorStop(1, Theme.micGlowClear);
            ctx.fillStyle = g;
            ctx.beginPath();
            ctx.arc(c, c, 60, 0, 2 * Math.PI);
            ctx.fill();
        }
    }

    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: 72; height: 72; radius: 36
        color: root.awaiting ? Theme.amber : root.listening ? Theme.orange : Theme.outline
        Behavior on color { ColorAnimation { duration: 250 } }

        IconMark {
            visible: !root.listening
            anchors.centerIn: parent
            width: 28; height: 28
            kind: "mic"
            color: root.awaiting ? Theme.white : Theme.slateLight
        }
        Rectangle { // stop
            visible: root.listening
            anchors.centerIn: parent
            width: 14; height: 14; radius: 3
            color: Theme.white
        }
        PressArea {
            id: area
            objectName: "micButtonArea"
            anchors.fill: parent
            enabled: root.tappable
            text: root.listening ? "Stop answering" : root.awaiting ? "Answer" : "Microphone"
            onClicked: root.tapped()
        }
    }
}
