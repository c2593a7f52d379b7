// SPDX-License-Identifier: MIT
// A chart canvas of the full available width whose height follows that width.
import QtQuick
import Velsa

DashCanvas {
    property var heightFor: function (w) { return 0 }
    width: parent ? parent.width : 300
    height: heightFor(width)
}
