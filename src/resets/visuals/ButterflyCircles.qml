// SPDX-License-Identifier: MIT
// Butterfly tapping: "L" and "R" discs lit in turn by a 1400-ms beat that runs only while
// active; an unchanged input never restarts it.
import QtQuick
import Velsa

Row {
    id: butterfly
    property bool active: false
    property bool reduceMotion: false
    readonly property bool beating: active && !reduceMotion && !MotionSettings.reduceMotion
    property real beat: 0
    spacing: 36
    Accessible.ignored: true
    onBeatingChanged: sync()
    Component.onCompleted: sync()
    function sync() {
        if (beating && !beatAnimation.running) beatAnimation.start();
        else if (!beating && beatAnimation.running) { beatAnimation.stop(); beat = 0; }
    }
    NumberAnimation {
        id: beatAnimation
        target: butterfly; property: "beat"
        from: 0; to: 1; duration: 1400
        loops: Animation.Infinite
    }
    Repeater {
        model: ["L", "R"]
        Rectangle {
            readonly property bool lit: butterfly.beating && ((index === 0) === (butterfly.beat < 0.5))
            width: 110; height: 110; radius: 55
            color: Theme.resetAmber
            opacity: butterfly.beating ? (lit ? 1 : 0.35) : 0.55
            scale: butterfly.beating && lit ? 1 : 0.94
            Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
            Behavior on scale { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
            Text {
                anchors.centerIn: parent
                text: modelData
                font.pixelSize: Theme.subtitle
                font.weight: 800
                color: Theme.resetOnAmber
            }
        }
    }
}
