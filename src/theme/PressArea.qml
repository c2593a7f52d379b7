// SPDX-License-Identifier: MIT
// A transparent control filling a drawn shape (a chip, a row, a segment): the shape's tap
// target, Tab stop and accessible button, read out by `text`. `selected` marks the chosen one
// of a group for assistive technology (as the button's checked state); the shape draws the
// look itself.
import QtQuick
import QtQuick.Controls
import Velsa

AbstractButton {
    id: area
    property bool selected: false
    // The focus ring follows the shape's corners.
    readonly property real radius: parent && parent.radius !== undefined ? parent.radius : 0
    checked: selected
    Accessible.name: text
    Accessible.checked: selected
    background: Item {}
    contentItem: Item {}
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
