// SPDX-License-Identifier: MIT
// The reset pages' background: a teal gradient on the dark set, mint on the light set.
import QtQuick
import Velsa

Rectangle {
    property bool dark: false
    gradient: Gradient {
        GradientStop { position: 0; color: dark ? Theme.resetDarkTop : Theme.resetBackground }
        GradientStop { position: 1; color: dark ? Theme.resetDarkBottom : Theme.resetBackground }
    }
}
