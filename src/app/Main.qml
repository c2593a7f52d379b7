// SPDX-License-Identifier: MIT
// The app window: the brand theme and the frame, starting on the splash.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

ApplicationWindow {
    id: root
    objectName: "appWindow"
    width: 420
    height: 760
    minimumWidth: Theme.windowMinWidth
    minimumHeight: Theme.windowMinHeight
    visible: true
    title: "Velsa"
    color: Theme.background

    Material.theme: Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.onSurface

    AppFrame {
        anchors.fill: parent
        focus: true
        initialPage: "SplashPage"
    }
}
