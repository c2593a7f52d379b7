// SPDX-License-Identifier: MIT
// The root frame of every window: the one StackView that Navigator drives, the host of
// UiPrompts' dialogs, sheets and snackbars above it, and the layers a page shows above every
// route and every prompt (the check-in). Used by the app window and the page tests.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Item {
    id: frame
    Material.theme: Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.onSurface
    // The first route, shown when the frame starts and Navigator has none.
    property string initialPage: ""
    property var initialProperties: ({})
    readonly property bool busy: stack.busy
    readonly property Item currentPage: stack.currentItem

    property var _routeIds: []  // route id of each stack entry, bottom first

    function _component(routeId, url) {
        const component = Qt.createComponent(url);
        if (component.status !== Component.Ready) {
            Navigator.pageFailed(routeId, component.errorString());
            return null;
        }
        return component;
    }

    // Enter, Esc, scrolling to the focused control and the one focus ring.
    KeyboardFocus {
        id: keys
        onEscapePressed: frame.handleEscape()
    }
    FocusRing { keys: keys }

    // Esc: a covering layer takes it (its `handleEscape()`); else the top page closes its own top
    // layer or goes back (`function handleEscape()` answering true when it did something);
    // otherwise a pushed page closes as its back pill does.
    function handleEscape() {
        if (layerHost.topLayer) {
            if (typeof layerHost.topLayer.handleEscape === "function") layerHost.topLayer.handleEscape();
            return;
        }
        const page = stack.currentItem;
        if (page && typeof page.handleEscape === "function" && page.handleEscape()) return;
        if (Navigator.depth > 1) Navigator.maybePop();
    }

    StackView {
        id: stack
        objectName: "navigatorStack"
        anchors.fill: parent
        focus: true
        visible: !underPrompt.covered
        // Where a page puts what must show above every route, whichever page is on top (the
        // check-in overlay): `parent: page.StackView.view.layers`.
        readonly property Item layers: layerHost
        // Replacing the whole stack (splash, end of onboarding) cross-fades.
        replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 } }
        replaceExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 } }
    }

    UnderModal {
        id: underPrompt
        content: stack
        grabSource: stack.currentItem
        modal: prompts.modalOpen || layerPopup.shown
        opaque: layerHost.covering
    }

    PromptHost {
        id: prompts
        anchors.fill: parent
        // Under a layer that has covered the window the prompts are neither seen nor read.
        hidden: layerHost.covering
        snackbarInset: stack.currentItem && stack.currentItem.snackbarInset !== undefined ? stack.currentItem.snackbarInset : 0
    }

    // The layers stand above every route and every prompt: in a popup of their own, higher than
    // the prompts' (z 0) and below the focus ring. While a layer shows it fills the window and is
    // modal, so nothing beneath takes a click, a wheel turn, a key or a shortcut (an open sheet's
    // Esc); otherwise it is empty and has no size. It stays open for the frame's whole life.
    Popup {
        id: layerPopup
        objectName: "frameLayerPopup"
        parent: Overlay.overlay
        readonly property bool shown: layerHost.topLayer !== null
        z: 1000
        x: 0
        y: 0
        width: shown ? frame.width : 0
        height: shown ? frame.height : 0
        padding: 0
        modal: shown
        dim: false
        focus: false
        closePolicy: Popup.NoAutoClose
        enter: null
        exit: null
        background: null
        visible: true
        onShownChanged: UiPrompts.setLayerAbove(shown)

        // Each child is a layer: while it shows, the newest one (`topLayer`) takes Esc (through
        // its `function handleEscape()`, when it has one), and once its `covering` is true the
        // routes and prompts beneath are hidden from sight, Tab and assistive technology.
        contentItem: Item {
            id: layerHost
            objectName: "frameLayers"
            // A popup keeps every key it is given: an Esc nothing inside the layer took goes to
            // the frame here, as it does from a page.
            Keys.onEscapePressed: frame.handleEscape()
            readonly property Item topLayer: {
                let found = null;
                for (let i = 0; i < children.length; ++i)
                    if (children[i].visible) found = children[i];
                return found;
            }
            readonly property bool covering: topLayer !== null && topLayer.covering === true
        }
    }

    Connections {
        target: Navigator
        function onPushRequested(routeId, url, properties) {
            const component = frame._component(routeId, url);
            if (!component) return;
            const item = stack.push(component, properties);
            if (!item) { Navigator.pageFailed(routeId, "page not created: " + url); return; }
            frame._routeIds.push(routeId);
        }
        function onReplaceAllRequested(routeId, url, properties) {
            const component = frame._component(routeId, url);
            if (!component) return;
            const item = stack.depth === 0 ? stack.push(component, properties, StackView.Immediate)
                                           : stack.replace(null, component, properties);
            if (!item) { Navigator.pageFailed(routeId, "page not created: " + url); return; }
            frame._routeIds = [routeId];
        }
        function onPopRequested(routeId) {
            if (frame._routeIds.length === 0 || frame._routeIds[frame._routeIds.length - 1] !== routeId) return;
            frame._routeIds.pop();
            stack.pop();
        }
        function onMaybePopRequested(routeId) {
            const page = stack.currentItem;
            if (page && page.canClose === false) return;
            Navigator.pop(null);
        }
    }

    Component.onCompleted: {
        Navigator.attachHost();
        if (Navigator.depth === 0 && initialPage !== "") Navigator.replaceAll(initialPage, initialProperties);
    }
    Component.onDestruction: Navigator.detachHost()
}
