// SPDX-License-Identifier: MIT
#include "insights/charts/display_list.h"

namespace {
// Writes a display list as JSON, one object per drawing op in paint order. DisplayList::opsJson
// visits each op with ToJson, whose overload for that op type names the kind and its fields.
// Points become [x, y] arrays, anchors become words and colours go through argbText.
Json point(QPointF p)
{
    return Json::array({p.x(), p.y()});
}
Json dashJson(const Dash &d)
{
    // A solid stroke is written as null, so the "dash" key is present either way.
    return d.on > 0 ? Json::array({d.on, d.off}) : Json(nullptr);
}
const char *anchorName(TextAnchor a)
{
    switch (a) {
    case TextAnchor::start: return "start";
    case TextAnchor::middle: return "middle";
    case TextAnchor::end: return "end";
    }
    return "start";
}
std::string hex(Argb c)
{
    return argbText(c).toStdString();
}

// std::visit needs an overload for every alternative of DrawOp, so a new op type does not compile
// until it has one here.
struct ToJson {
    Json operator()(const LineOp &o) const
    {
        return {{"op", "line"}, {"from", point(o.from)}, {"to", point(o.to)}, {"color", hex(o.color)}, {"width", o.width}, {"opacity", o.opacity}, {"dash", dashJson(o.dash)}};
    }
    Json operator()(const RectOp &o) const
    {
        return {{"op", "rect"}, {"x", o.rect.x()}, {"y", o.rect.y()}, {"w", o.rect.width()}, {"h", o.rect.height()}, {"color", hex(o.color)}, {"radius", o.radius}, {"fill", o.fill}, {"strokeWidth", o.strokeWidth}, {"dash", dashJson(o.dash)}};
    }
    Json operator()(const CircleOp &o) const
    {
        return {{"op", "circle"}, {"center", point(o.center)}, {"radius", o.radius}, {"color", hex(o.color)}};
    }
    Json operator()(const PathOp &o) const
    {
        Json pts = Json::array();
        for (QPointF p : o.points) pts.push_back(point(p));
        return {{"op", "path"}, {"points", std::move(pts)}, {"color", hex(o.color)}, {"width", o.width}, {"roundJoin", o.roundJoin}};
    }
    Json operator()(const TextOp &o) const
    {
        return {{"op", "text"}, {"text", o.text.toStdString()}, {"x", o.x}, {"baseline", o.baseline}, {"size", o.size}, {"weight", o.weight}, {"color", hex(o.color)}, {"anchor", anchorName(o.anchor)}, {"left", o.left}, {"width", o.width}};
    }
};
} // namespace

QString argbText(Argb color)
{
    // Pads to eight digits, so a zero alpha stays visible. toUpper also raises the prefix, which
    // the last step restores: "0x00ff8800" becomes "0X00FF8800", then "0x00FF8800".
    return QStringLiteral("0x%1").arg(color, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

Json DisplayList::opsJson() const
{
    Json out = Json::array();
    for (const DrawOp &op : ops) out.push_back(std::visit(ToJson{}, op));
    return out;
}
