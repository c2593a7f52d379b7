// SPDX-License-Identifier: MIT
// Reveals its lines as Kivo speaks them, 14 px apart; onDone once, a frame after the last.
import QtQuick
import QtQuick.Controls
import Velsa

Item {
    id: root
    property var lines: []
    property var onDone: null
    property bool autoStart: true
    property int startDelay: 350
    property int gap: 480
    property alias linesState: state_

    SpeakingLinesState {
        id: state_
        lines: root.lines
        startDelay: root.startDelay
        gap: root.gap
        onFinished: Qt.callLater(function() { if (root.onDone) root.onDone(); })
    }

    Flickable {
        id: scroller
        objectName: "speakingLinesScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        // the newest line stays in view
        onContentHeightChanged: contentY = Math.max(0, contentHeight - height)

    Column {
        id: column
        width: root.width
        spacing: 14
        Repeater {
            model: state_.revealed
            Line {
                required property int index
                text: root.lines[index].text
                title: root.lines[index].title
                muted: root.lines[index].muted
            }
        }
    }
    }

    // Lines scrolled up fade out under the top edge instead of ending in a cut.
    Rectangle {
        objectName: "linesTopFade"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 36
        visible: scroller.contentY > 0
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.white }
            GradientStop { position: 1.0; color: Theme.clearWhite }
        }
    }
}
