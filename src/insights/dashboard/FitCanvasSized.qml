// SPDX-License-Identifier: MIT
// A chart canvas of the full available width whose height follows that width.
import QtQuick
import Velsa

DashCanvas {
    property var heightFor: function (w) { return 0 }
    width: parent ? parent.width : 300
    // Heard as a chart; the page gives its one-sentence summary as the name.
    Accessible.role: Accessible.Chart
    height: heightFor(width)
}
