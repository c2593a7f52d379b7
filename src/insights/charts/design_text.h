// SPDX-License-Identifier: MIT
// Text and colour helpers of the dashboard's charts: one-run text measured with the app font
// (Roboto) at a logical-pixel size, with line height 1; placement by alphabetic baseline and an
// anchor; tints towards white.
#pragma once

#include "insights/charts/display_list.h"

#include <QFont>
#include <QString>

// A text laid out as one run, not yet placed.
struct DesignText {
    QString text;
    Argb color = 0;
    double size = 0;
    int weight = 400;
    double width = 0;  // advance width
    double ascent = 0; // baseline below the top of the box
};

// The chart font at a logical-pixel size (fractional sizes through a point size at the
// screen's logical DPI, since pixel sizes are whole) and a CSS weight.
QFont designFont(double size, int weight = 400);

DesignText designText(const QString &text, Argb color, double size, int weight = 400);

// Adds the text with its baseline at y; the anchor decides whether x is its left edge, centre
// or right edge. Gives the op added.
const TextOp &drawAnchored(DisplayList &canvas, const QString &text, Argb color, double x, double y, double size,
                           TextAnchor anchor = TextAnchor::start, int weight = 400);
// "middle" and "end" as named; any other word is "start".
TextAnchor anchorFromWord(QStringView word);

// An opaque colour keeping pct percent of `color` over white: each channel
// round(c·255·p + (1 − p)·255), halves away from zero, kept to its low 8 bits. Alpha ignored.
Argb mixToWhite(Argb color, double pct);
