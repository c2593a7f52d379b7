// SPDX-License-Identifier: MIT
// The round back button: runs `tapAction` when given, otherwise asks the current route to close
// (nothing on the first route, or when the page refuses with canClose: false).
import QtQuick
import QtQuick.Controls
import Velsa

AbstractButton {
    id: pill
    property var tapAction: null
    objectName: "backPill"
    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: "Back"

    background: Rectangle {
        radius: width / 2
        color: pill.down ? Qt.darker(Theme.primaryContainer, 1.06) : Theme.primaryContainer
    }
    contentItem: IconMark {
        kind: "back"
        color: Theme.primary
    }
    padding: 9

    onClicked: {
        if (typeof tapAction === "function") tapAction();
        else Navigator.maybePop();
    }
}
