// SPDX-License-Identifier: MIT
// A chart canvas of the full available width and a given height.
import QtQuick
import Velsa

DashCanvas {
    width: parent ? parent.width : 300
    // Heard as a chart; the page gives its one-sentence summary as the name.
    Accessible.role: Accessible.Chart
}
