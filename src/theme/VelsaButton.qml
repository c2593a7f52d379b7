// SPDX-License-Identifier: MIT
// The one button of the app. Material 2 upper-cases button labels; this keeps the label as
// written. variant: "filled" (teal, white label), "text" (teal label), "outlined", "tonal"
// (pale teal). `destructive` turns the filled fill, or the text label, red.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Button {
    id: control
    property string variant: "filled"
    property bool destructive: false
    readonly property bool filled: variant === "filled"
    readonly property color accentColor: destructive ? Theme.danger : Theme.primary

    font.capitalization: Font.MixedCase
    font.pixelSize: Theme.buttonFontSize
    font.weight: filled ? Theme.buttonFontWeight : Font.Medium
    leftPadding: variant === "text" ? 12 : 20
    rightPadding: leftPadding
    topPadding: 12
    bottomPadding: 12
    implicitHeight: 48
    flat: !filled
    opacity: enabled ? 1 : 0.45
    // Named explicitly: Qt 6.4 leaves a button's name empty when accessibility comes on after it
    // was made.
    Accessible.name: text

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.filled ? Theme.onPrimary
             : control.variant === "tonal" ? Theme.onPrimaryContainer : control.accentColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 48
        radius: Theme.buttonRadius
        color: control.filled ? Qt.darker(control.accentColor, control.down ? 1.15 : 1.0)
             : control.variant === "tonal" ? Theme.primaryContainer
             : control.down ? Qt.rgba(control.accentColor.r, control.accentColor.g, control.accentColor.b, 0.12)
             : control.hovered ? Qt.rgba(control.accentColor.r, control.accentColor.g, control.accentColor.b, 0.06)
             : "transparent"
        border.width: control.variant === "outlined" ? 1 : 0
        border.color: Theme.outline
    }
}
