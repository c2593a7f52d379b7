// SPDX-License-Identifier: MIT
// A chart canvas of the full available width and a given height.
import QtQuick
import Velsa

DashCanvas {
    width: parent ? parent.width : 300
}
