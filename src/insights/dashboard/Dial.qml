// SPDX-License-Identifier: MIT
// One triage dial: label and badge, the recent mean with its comparison line, and the sparkline.
import QtQuick
import QtQuick.Window
import Velsa

Rectangle {
    id: dial
    property var model: ({})

    width: parent ? parent.width : 300
    height: 104
    radius: 14
    color: Theme.white
    border.color: model.border
    border.width: 1

    Text {
        x: 14; y: 14
        text: dial.model.label
        textFormat: Text.PlainText
        font.family: Theme.sansFamily
        font.pixelSize: Theme.subtitle
        font.weight: Font.Medium
        color: Theme.paperInk
    }
    Rectangle {
        objectName: "badge"
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 12
        height: 22
        width: badgeText.implicitWidth + 18
        radius: height / 2
        color: dial.model.badgeFill
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: dial.model.badge
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.labelSmall
            font.bold: true
            color: dial.model.badgeText
        }
    }
    Column {
        x: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        Text {
            text: dial.model.value
            textFormat: Text.PlainText
            font.family: Theme.sansFamily // equal-width digits
            font.pixelSize: Theme.dialValue
            font.bold: true
            color: Theme.paperInk
        }
        Text {
            text: dial.model.comparison
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.bodySmall
            color: Theme.paperMuted
        }
    }
    DashCanvas {
        visible: dial.model.hasSpark
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: 92
        height: 30
        chart: dial.model.spark
        Accessible.role: Accessible.Chart
        Accessible.name: dial.model.sparkSummary || ""
    }
}
