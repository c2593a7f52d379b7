// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: root
    width: 420
    height: 760
    visible: true
    title: "Velsa"

    Material.theme: Material.Light
    Material.primary: "#0F766E"
    Material.accent: "#0F766E"
    color: "#FFFFFF"

    Label {
        anchors.centerIn: parent
        text: "Velsa"
        font.pixelSize: 28
        color: "#0F172A"
    }
}
