// SPDX-License-Identifier: MIT
// Two check-ins side by side, one row per dimension. Behaviour lives in ComparePageState.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Page {
    id: page
    // The comparison to show (ComparePageState.deltaToVariant) and the ids to pick from.
    property var delta: ({})
    property var candidateIds: []
    property alias pageState: compareState
    objectName: "comparePage"
    background: Rectangle { color: Theme.background }
    // Changing a side is what the page is for: the focus starts on the Before card. A pick hides
    // the cards while it recomputes; the focus then comes back to the card that was picked.
    property string _pickedSide: ""
    readonly property bool recomputing: compareState.loading
    Component.onCompleted: Qt.callLater(() => bookends.focusBefore())
    onRecomputingChanged: if (!recomputing && _pickedSide !== "") Qt.callLater(page._focusPicked)
    function _focusPicked() {
        if (page.StackView.view !== null && page.StackView.status !== StackView.Active) return;  // closed meanwhile
        if (page._pickedSide === "before") bookends.focusBefore();
        else bookends.focusAfter();
    }

    ComparePageState {
        id: compareState
        delta: page.delta
        candidateIds: page.candidateIds
    }

    header: ToolBar {
        Material.background: Theme.background
        Material.elevation: 0
        height: 56
        Item {
            objectName: "compareClose"
            readonly property real radius: width / 2
            width: 48; height: 48
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            GlyphIcon { anchors.centerIn: parent; kind: "close"; size: 22; color: Theme.ink }
            PressArea { anchors.fill: parent; text: "Close"; onClicked: Navigator.pop(null) }
        }
        Label {
            anchors.centerIn: parent
            text: "Compare check-ins"
            textFormat: Text.PlainText
            font.family: Theme.sansFamily
            font.pixelSize: Theme.heading
            font.bold: true
            color: Theme.ink
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: compareState.loading
        running: visible
    }

    Flickable {
        objectName: "compareScroll"
        anchors.fill: parent
        visible: !compareState.loading
        contentWidth: width
        contentHeight: column.y + column.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        AdaptiveContent {
            width: parent.width
            height: column.height
            maxWidth: 860
            Column {
                id: column
                x: 20
                y: 16
                width: parent.width - 40
                spacing: 10
                BookendRow {
                    id: bookends
                    beforeTime: compareState.beforeTime
                    afterTime: compareState.afterTime
                    onPickBefore: { page._pickedSide = "before"; compareState.pickBefore() }
                    onPickAfter: { page._pickedSide = "after"; compareState.pickAfter() }
                }
                Item { width: 1; height: 6 }
                Repeater {
                    model: compareState.rows
                    delegate: DeltaRow {
                        required property var modelData
                        title: modelData.title
                        arrow: modelData.arrow
                        amount: modelData.text
                        favourable: modelData.favourable
                        spoken: modelData.spoken
                    }
                }
            }
        }
    }
}
