// SPDX-License-Identifier: MIT
// The reset pages' background: a teal gradient on the dark set, mint on the light set.
import QtQuick

Rectangle {
    property bool dark: false
    gradient: Gradient {
        GradientStop { position: 0; color: dark ? "#15584E" : "#EDF5F1" }
        GradientStop { position: 1; color: dark ? "#0B3E37" : "#EDF5F1" }
    }
}
