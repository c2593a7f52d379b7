// SPDX-License-Identifier: MIT
// The reading: score ring, headline and label pill.
import QtQuick
import Velsa

Item {
    id: block
    property var ring
    property string headline
    property string label
    property string ringSummary

    width: parent ? parent.width : 300
    implicitHeight: Math.max(64, texts.implicitHeight)

    DashCanvas {
        id: ringCanvas
        objectName: "scoreRing"
        width: 64
        height: 64
        anchors.verticalCenter: parent.verticalCenter
        chart: block.ring
        Accessible.role: Accessible.Graphic
        Accessible.name: block.ringSummary
    }
    Column {
        id: texts
        anchors.left: ringCanvas.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            width: parent.width
            text: block.headline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.sansFamily
            font.pixelSize: Theme.heading
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        Rectangle {
            visible: block.label !== ""
            width: pill.implicitWidth + 20
            height: pill.implicitHeight + 8
            radius: height / 2
            color: Theme.primaryContainer
            border.color: Theme.primary
            border.width: 1
            Text {
                id: pill
                anchors.centerIn: parent
                text: block.label
                textFormat: Text.PlainText
                font.family: Theme.sansFamily
                font.pointSize: Theme.points(Theme.fine)
                font.weight: Font.DemiBold
                color: Theme.onPrimaryContainer
            }
        }
    }
}
