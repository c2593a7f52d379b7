// SPDX-License-Identifier: MIT
// The home route: brand mark, name and tagline on teal, fading and growing in over 800 ms;
// SplashPageState moves on after 2400 ms.
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "splashPage"
    property alias pageState: splashState
    SplashPageState { id: splashState }

    background: Rectangle { color: Theme.primary }

    component VoiceAgentPill: Rectangle {
        implicitWidth: pillRow.implicitWidth + 24
        implicitHeight: pillRow.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.15)
        border.width: 1
        border.color: Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.40)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                id: _dot
                width: 6
                height: 6
                radius: 3
                color: Theme.amber
                anchors.verticalCenter: parent.verticalCenter
                SequentialAnimation on opacity {
                    loops: Animation.Infinite
                    NumberAnimation { from: 1.0; to: 0.5; duration: 2000 }
                    NumberAnimation { from: 0.5; to: 1.0; duration: 2000 }
                }
            }
            Text {
                text: "Understand yourself · on-device"
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodySmall
                font.weight: Font.Medium
                color: Theme.secondaryContainer
            }
        }
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width
        opacity: 0
        scale: 0.82

        BrandLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 96
            animated: true
            tone: BrandLogo.Tone.OnDark
        }
        Item { width: 1; height: 28 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Velsa"
            textFormat: Text.PlainText
            font.pixelSize: Theme.displaySmall
            font.weight: Font.Bold
            font.letterSpacing: 0.5
            color: Theme.white
        }
        Item { width: 1; height: 12 }
        Text {
            x: 32
            width: parent.width - 64
            text: "Notices what you don't."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.bodyLarge
            lineHeight: 1.4
            color: Theme.whiteSoft
        }
        Item { width: 1; height: 24 }
        VoiceAgentPill { anchors.horizontalCenter: parent.horizontalCenter }
    }

    ParallelAnimation {
        id: _ctrl
        running: true
        NumberAnimation {
            id: _fade
            target: column; property: "opacity"; from: 0; to: 1; duration: 800
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]  // ease-in
        }
        NumberAnimation {
            id: _scale
            target: column; property: "scale"; from: 0.82; to: 1.0; duration: 800
            easing.type: Easing.OutCubic
        }
    }
}
