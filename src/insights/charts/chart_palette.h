// SPDX-License-Identifier: MIT
// The colours of the dashboard's charts, dials and badges, in one place beside their painters.
// The colours the screens share come from Theme; the rest are the charts' own.
#pragma once

#include "theme/theme.h"
#include "insights/charts/display_list.h"

namespace chart_palette {
inline constexpr Argb teal = Theme::primaryArgb;
inline constexpr Argb tealDeep = Theme::paperTealDeepArgb;
inline constexpr Argb tealWash = Theme::tealWashArgb;
inline constexpr Argb amber = Theme::amberArgb;
inline constexpr Argb amberLight = Theme::amberLightArgb;
inline constexpr Argb amberWash = Theme::amberWashArgb;
inline constexpr Argb ink = Theme::paperInkArgb;
inline constexpr Argb inkSoft = Theme::paperInkSoftArgb;
inline constexpr Argb muted = Theme::paperMutedArgb;
inline constexpr Argb border = Theme::paperBorderArgb;
inline constexpr Argb white = Theme::whiteArgb;
// The charts' own.
inline constexpr Argb grid = 0xFFF1ECE2;       // grid lines, empty swatches, the "Drifting" badge
inline constexpr Argb band = 0xFFE1EFEA;       // the usual-range band
inline constexpr Argb link = 0xFFC9C2B2;       // links between dots, dashed gaps
inline constexpr Argb inBand = 0xFFA9A290;     // a day inside its band
inline constexpr Argb diagonal = 0xFFF7F4EE;   // the matrix's diagonal cells
inline constexpr Argb red = 0xFFB7492F;        // a move the wrong way; the stress dial
inline constexpr Argb amberText = 0xFF8A5A0B;  // the "Worth a look" badge's text
} // namespace chart_palette
