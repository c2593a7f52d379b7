// SPDX-License-Identifier: MIT
// Centres its content horizontally and caps its width at maxWidth (860 for the wide pages, 680
// for every other body and the tab bar); narrower space is used as it is. Children lay out
// against `contentItem` (anchors.fill: parent fills the capped column).
import QtQuick

Item {
    id: root
    property real maxWidth: 680
    default property alias content: column.data
    readonly property alias contentItem: column

    implicitHeight: column.childrenRect.height
    Item {
        id: column
        width: Math.min(root.width, root.maxWidth)
        height: root.height
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
