// SPDX-License-Identifier: MIT
// The onboarding scenes' wide teal button: 54 high, radius 17, white label (16.5, bold) whether
// enabled or not, and a soft teal shadow (32 %, elevation 6) when raised.
import QtQuick
import QtQuick.Controls
import Velsa

VelsaButton {
    id: control
    property bool raised: true
    property string iconKind: ""
    property bool trailingChevron: false
    implicitHeight: 54
    opacity: 1

    contentItem: Item {
      implicitHeight: 30
      Row {
        anchors.centerIn: parent
        spacing: 9
        IconMark {
            visible: control.iconKind !== ""
            kind: control.iconKind || "mic"
            color: Theme.white
            width: 19; height: 19
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            // its own font: the control's carries a whole pixel size, and 16.5 is not one
            font.pointSize: Theme.points(Theme.sceneButton)
            font.weight: Font.Bold
            color: Theme.white
            anchors.verticalCenter: parent.verticalCenter
        }
        Canvas { // a right chevron after the label
            visible: control.trailingChevron
            width: 22; height: 22
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.strokeStyle = Theme.white;
                ctx.lineWidth = 2.2;
                ctx.lineCap = "round";
                ctx.lineJoin = "round";
                ctx.beginPath();
                ctx.moveTo(8.5, 5.5); ctx.lineTo(14, 11); ctx.lineTo(8.5, 16.5);
                ctx.stroke();
            }
        }
      }
    }
    background: Item {
        implicitHeight: 54
        readonly property real radius: 17 // the focus ring follows the button's corners
        Repeater { // a stepped shadow standing in for a blur
            model: control.raised ? 4 : 0
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.topMargin: 6 - index
                anchors.bottomMargin: -6 - index
                anchors.leftMargin: -index
                anchors.rightMargin: -index
                radius: 17 + index
                color: Theme.buttonShadow
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 17
            color: control.down ? Qt.darker(Theme.primary, 1.12) : Theme.primary
        }
    }
}
