// SPDX-License-Identifier: MIT
// Fonts loaded at start: Newsreader from the vendored files, Roboto (system) as the default.
#pragma once

namespace AppFonts {
void install();
}
