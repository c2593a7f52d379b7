// SPDX-License-Identifier: MIT
// The brand tile: five amber voice bars on a rounded square; when animated they pulse on a
// 1200 ms loop, each bar 120 ms behind the one to its left.
import QtQuick
import Velsa

Rectangle {
    id: logo
    enum Tone { OnDark }
    property real size: 96
    property bool animated: false
    property int tone: BrandLogo.Tone.OnDark

    width: size
    height: size
    radius: size * 0.25
    color: Theme.markWash  // faint white: the mark stands on a dark ground

    BrandLogoBars {
        id: bars
        anchors.fill: parent
        animated: logo.animated
        NumberAnimation on t {
            running: logo.animated
            from: 0
            to: 1
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
