// SPDX-License-Identifier: MIT
// Stands in for `content` while a modal layer is over it. The live content is hidden
// (`covered`, which it binds its visibility to), so neither Tab nor assistive technology reaches
// what the user cannot use; under a see-through layer (a scrim, a dialog's dim) a still image
// of it stays in its place, taken again when its size changes (a window resized, the compact
// check-in panel gone) or when it shows again after something above hid it too, so it is never
// shown stretched or stale. When the layer goes, focus returns to where it was.
import QtQuick
import Velsa

Item {
    id: cover
    required property Item content
    // What the still image is taken of; the content itself unless it holds items a grab would
    // show although they are hidden (a StackView keeps its exited pages): then what shows of it.
    property Item grabSource: content
    property bool modal: false   // a modal layer is up
    property bool opaque: false  // the layer hides everything: no still image needed
    readonly property bool covered: modal && (opaque || _grabbed)
    property bool _grabbed: false
    property var _grab: null  // keeps the grab alive while its image shows
    property int _grabSerial: 0  // a grab that a newer one replaced is dropped
    property Item _returnTo: null

    x: content.x
    y: content.y
    width: content.width
    height: content.height

    function _inside(item) {
        for (let p = item; p; p = p.parent) if (p === cover.content) return true;
        return false;
    }

    Image {
        id: still
        objectName: "modalStill"
        anchors.fill: parent
        visible: cover.covered && !cover.opaque
        cache: false
    }

    // The still image of the content as it is now (a grab draws hidden content too, so a still
    // shown stays until the next one replaces it).
    function _takeStill() {
        if (!cover.modal || cover.opaque || !cover.grabSource) return;
        const serial = ++cover._grabSerial;
        cover.grabSource.grabToImage(function(result) {
            if (!cover.modal || cover.opaque || serial !== cover._grabSerial) return;
            cover._grab = result;
            still.source = result.url;
            cover._grabbed = true;
        });
    }
    onWidthChanged: _takeStill()
    onHeightChanged: _takeStill()
    onVisibleChanged: if (visible) _takeStill()
    onOpaqueChanged: _takeStill()

    // The last control focused in the content before the layer came.
    Connections {
        target: cover.Window.window
        function onActiveFocusItemChanged() {
            const focused = cover.Window.activeFocusItem;
            if (!cover.modal && focused && focused.activeFocusOnTab && cover._inside(focused)) cover._returnTo = focused;
        }
    }

    onModalChanged: {
        if (modal) {
            _takeStill();
            return;
        }
        ++cover._grabSerial;
        cover._grabbed = false;
        still.source = "";
        cover._grab = null;
        const back = cover._returnTo;
        if (back && back.visible) back.forceActiveFocus(Qt.TabFocusReason);
    }
}
