// SPDX-License-Identifier: MIT
// What a chart layout produces: the drawing operations of one canvas size, in paint order, as
// plain values. Layouts are pure functions (tests read the list); DashCanvas replays it.
// Lengths are logical pixels, colours 32-bit ARGB.
#pragma once

#include "utils/text/json.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

using Argb = std::uint32_t;

// A dash pattern in pixels along the stroke, starting with a dash at the first point; none
// when `on` is 0.
struct Dash {
    double on = 0;
    double off = 0;
    bool operator==(const Dash &) const = default;
};

struct LineOp {
    QPointF from, to;
    Argb color = 0;
    double width = 1;
    double opacity = 1;
    Dash dash;
};

// A filled or stroked rectangle, rounded when radius > 0.
struct RectOp {
    QRectF rect;
    Argb color = 0;
    double radius = 0;
    bool fill = true;
    double strokeWidth = 0; // when not filled
    Dash dash;              // along the outline, when not filled
};

inline RectOp filledRect(QRectF rect, Argb color, double radius = 0)
{
    return RectOp{rect, color, radius, true, 0, {}};
}
inline RectOp outlinedRect(QRectF rect, Argb color, double radius, double strokeWidth, Dash dash = {})
{
    return RectOp{rect, color, radius, false, strokeWidth, dash};
}

struct CircleOp {
    QPointF center;
    double radius = 0;
    Argb color = 0;
};

// An open polyline stroke.
struct PathOp {
    std::vector<QPointF> points;
    Argb color = 0;
    double width = 1;
    bool roundJoin = false;
    bool roundCap = false;
};

enum class TextAnchor {
    start,
    middle,
    end
};

// One run of text placed by its alphabetic baseline. `x` is where the anchor put it; `left` and
// `width` are the measured box, so left = x, x − width / 2 or x − width.
struct TextOp {
    QString text;
    double x = 0;
    double baseline = 0;
    double size = 0;
    int weight = 400;
    Argb color = 0;
    TextAnchor anchor = TextAnchor::start;
    double left = 0;
    double width = 0;
};

using DrawOp = std::variant<LineOp, RectOp, CircleOp, PathOp, TextOp>;

struct DisplayList {
    double width = 0;
    double height = 0;
    std::vector<DrawOp> ops;

    template<typename Op>
    std::vector<const Op *> all() const
    {
        std::vector<const Op *> out;
        for (const DrawOp &op : ops)
            if (const Op *p = std::get_if<Op>(&op)) out.push_back(p);
        return out;
    }
    // Ops as JSON objects {"op": "line"|"rect"|"circle"|"path"|"text", …}, colours as
    // "0xAARRGGBB" text.
    Json opsJson() const;
};

QString argbText(Argb color);
