// SPDX-License-Identifier: MIT
// Shows what UiPrompts asks for: modal dialogs, bottom sheets and snackbars. Every dialog or
// sheet answers exactly once; closing it without a choice answers the default. A dialog opens
// with the focus on "Cancel"; a sheet's content names its own first focus (FocusOnOpen), and
// the focus goes back where it was when either closes. While a layer of the frame stands above
// them (UiPrompts.layerAbove) a sheet asked for waits to open until it goes, and while it covers
// the window (`hidden`) the open ones show nothing and a snackbar waits, its time stopped.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Item {
    id: host
    property var _open: ({})  // prompt id → popup
    property int _openCount: 0
    // A dialog or sheet is up: the frame hides the pages beneath it.
    readonly property bool modalOpen: _openCount > 0
    // Room the page on top keeps free at its bottom (a tab bar): snackbars show above it.
    property real snackbarInset: 0
    property bool hidden: false
    property var _waiting: []  // sheets asked for under a layer, opened when it goes

    Component {
        id: dialogComponent
        Dialog {
            id: dialog
            property int promptId
            property var request
            objectName: "confirmDialog"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            padding: 24
            topPadding: 24
            bottomPadding: 16
            background: Rectangle { radius: 24; color: Theme.surface; visible: !host.hidden }
            // Title, text and actions in one column, in reading order; it opens on the safe
            // answer ("Cancel"), so the first Enter keeps everything.
            header: null
            footer: null
            contentItem: Column {
                visible: !host.hidden
                spacing: 16
                FocusOnOpen.target: cancelButton
                Text {
                    width: parent.width
                    text: dialog.request.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.headlineSmall
                    color: Theme.onSurface
                }
                Text {
                    width: parent.width
                    text: dialog.request.body
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.bodyMedium
                    lineHeight: 1.35
                    color: Theme.slate
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: -8
                    spacing: 8
                    VelsaButton {
                        id: cancelButton
                        objectName: "dialogCancel"
                        text: dialog.request.cancelText
                        variant: "text"
                        onClicked: host._answer(dialog, false)
                    }
                    VelsaButton {
                        objectName: "dialogConfirm"
                        text: dialog.request.confirmText
                        variant: dialog.request.filledConfirm ? "filled" : "text"
                        destructive: dialog.request.destructive
                        onClicked: host._answer(dialog, true)
                    }
                }
            }
            onClosed: host._answer(dialog, false)
        }
    }

    Component {
        id: sheetComponent
        Popup {
            id: sheet
            property int promptId
            property url source
            property var sheetProperties: ({})
            property var options: ({})
            objectName: "bottomSheet"
            parent: Overlay.overlay
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            width: Math.min(parent.width, 680)
            x: (parent.width - width) / 2
            height: options.fullHeight ? Math.min(parent.height, Math.max(loader.implicitHeight + topPadding, parent.height * 0.5))
                                       : Math.min(parent.height * 0.9, loader.implicitHeight + topPadding)
            // At the bottom edge however the window is resized; `slide` lowers it while it enters.
            property real slide: 0
            y: parent.height - height + slide
            padding: 0
            topPadding: options.dragHandle ? 22 : 0
            background: Rectangle {
                visible: !host.hidden
                color: Theme.surface
                radius: 20
                Rectangle {  // square off the bottom corners
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: parent.radius
                    color: parent.color
                }
                Rectangle {
                    visible: sheet.options.dragHandle === true
                    width: 32; height: 4; radius: 2
                    color: Theme.outline
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 10
                }
            }
            enter: Transition { NumberAnimation { property: "slide"; from: sheet.height; to: 0; duration: 220; easing.type: Easing.OutCubic } }
            contentItem: Loader {
                id: loader
                visible: !host.hidden
                Component.onCompleted: setSource(sheet.source, sheet.sheetProperties)
            }
            onClosed: host._answer(sheet, null)
        }
    }

    function _answer(popup, result) {
        if (!host._open[popup.promptId]) return;
        delete host._open[popup.promptId];
        host._openCount = Object.keys(host._open).length;
        UiPrompts.resolve(popup.promptId, result);
        if (popup.opened) popup.close();
        popup.destroy(400);
    }

    // Snackbars, one at a time, in order.
    property var _snacks: []
    function _nextSnack() {
        if (snack.showing || _snacks.length === 0 || host.hidden) return;
        const next = _snacks.shift();
        snackText.text = next.text;
        snackTimer.interval = next.ms;
        snack.showing = true;
        snackTimer.restart();
    }
    Rectangle {
        id: snack
        objectName: "snackbar"
        property bool showing: false
        visible: opacity > 0 && !host.hidden
        opacity: showing ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        z: 10
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: host.snackbarInset > 0 ? host.snackbarInset + 12 : 24 }
        width: Math.min(parent.width - 32, 560)
        height: snackText.implicitHeight + 28
        radius: 8
        color: Theme.ink
        Text {
            id: snackText
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.white
            font.pixelSize: Theme.bodyMedium
        }
        Timer {
            id: snackTimer
            onTriggered: { snack.showing = false; hideDone.restart(); }
        }
        Timer { id: hideDone; interval: 160; onTriggered: host._nextSnack() }
    }

    onHiddenChanged: {
        if (hidden) snackTimer.stop();
        else if (snack.showing) snackTimer.restart();
        else _nextSnack();
    }

    Connections {
        target: UiPrompts
        function onLayerAboveChanged() {
            if (UiPrompts.layerAbove) return;
            const waiting = host._waiting;
            host._waiting = [];
            for (const sheet of waiting) if (sheet && host._open[sheet.promptId] === sheet) sheet.open();
        }
        function onDialogRequested(id, request) {
            const dialog = dialogComponent.createObject(host, { promptId: id, request: request });
            host._open[id] = dialog;
            host._openCount = Object.keys(host._open).length;
            dialog.open();
        }
        function onSheetRequested(id, url, properties, options) {
            const sheet = sheetComponent.createObject(host, { promptId: id, source: url, sheetProperties: properties, options: options });
            host._open[id] = sheet;
            host._openCount = Object.keys(host._open).length;
            if (UiPrompts.layerAbove) host._waiting.push(sheet);
            else sheet.open();
        }
        function onSnackbarRequested(text, durationMs) {
            host._snacks.push({ text: text, ms: durationMs });
            host._nextSnack();
        }
        function onDismissRequested(id) {
            const popup = host._open[id];
            if (!popup) return;
            delete host._open[id];
            host._openCount = Object.keys(host._open).length;
            popup.close();
            popup.destroy(400);
        }
    }

    Component.onCompleted: UiPrompts.attachHost()
    Component.onDestruction: UiPrompts.detachHost()
}
