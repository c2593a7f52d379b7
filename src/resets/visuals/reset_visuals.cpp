// SPDX-License-Identifier: MIT
#include "resets/visuals/reset_visuals.h"

#include "theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ResetGeometry {
// Reduced motion is tested first, so it yields 0.5 whatever the level, NaN included.
double visualLevel(double level, bool reduceMotion)
{
    if (reduceMotion) return 0.5;
    // NaN needs its own test: it fails both comparisons in std::clamp and would come out
    // unchanged.
    if (std::isnan(level)) return 0;
    return std::clamp(level, 0.0, 1.0);
}

double orbRadius(double level) { return 95 * (0.5 + 0.5 * level); }

BoxSquare boxSquare(double s, double level)
{
    // The corner radius shares k with the side, so the square keeps its proportions. With s = 190,
    // level 0 gives side 142 × 0.62 = 88.04 and radius 11.16; level 1 gives 142 and 18.
    const double k = 0.62 + 0.38 * level;
    const double side = (s - 48) * k;
    const double c = s / 2;
    return {QRectF(c - side / 2, c - side / 2, side, side), 18 * k};
}

QPointF boxDot(double s, int side, double edgeProgress)
{
    // Each side ends where the next begins, so the dot does not jump at a corner. With s = 190,
    // side 2 and progress 0.25, a is 47.5 and the dot is at (142.5, 190).
    const double a = std::clamp(edgeProgress, 0.0, 1.0) * s;
    switch (side) {
    case 0: return {a, 0};
    case 1: return {s, a};
    case 2: return {s - a, s};
    case 3: return {0, s - a};
    default: return {0, 0};
    }
}

namespace {
struct Ring {
    int count;
    double radius;
    double diameter;
};
constexpr Ring kRings[kRingCount] = {{10, 36, 6}, {16, 62, 5}, {24, 90, 4}};
} // namespace

// No range check: `ring` must be 0 to kRingCount - 1, here and in ringDot.
int ringDotCount(int ring) { return kRings[ring].count; }

RingDot ringDot(int ring, int dot, double level)
{
    const Ring &r = kRings[ring];
    // The 0.4 radian turn per ring keeps the first dots of the rings off one common ray.
    const double angle = 2 * std::numbers::pi * dot / r.count + 0.4 * ring;
    // The factor runs from 0.74 to 1.06, so the outer ring reaches 95.4 at level 1, inside the 120
    // half-box of a painter that has no margin.
    const double distance = r.radius * (0.74 + 0.32 * level);
    // Opacity comes from the indexes alone, so a dot keeps it across repaints. It spans 0.35 to
    // 0.84: ring 1, dot 2 gives 75 % 50 = 25, hence 0.60.
    return {QPointF(distance * std::cos(angle), distance * std::sin(angle)), r.diameter,
            ((17 * ring + 29 * dot) % 50) / 100.0 + 0.35};
}

double ringCentreRadius(double level) { return 11 * (0.8 + 0.5 * level); }

Bloom bloom(double s, double t)
{
    // Distance from mid-pulse: b is 1 at t = 0.5 and 0 at both ends. The smoothstep below flattens
    // the turns; t = 0.25 gives b = 0.5.
    const double a = std::abs(2 * std::clamp(t, 0.0, 1.0) - 1);
    const double x = 1 - a;
    const double b = x * x * (3 - 2 * x);
    return {s / 2 * (0.92 + 0.13 * b), 0.55 + 0.45 * b};
}
} // namespace ResetGeometry

namespace {
QColor withAlpha(QRgb rgb, double alpha)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// A disc of radius r blurred with sigma: a radial gradient fading out over about 3 sigma.
void blurredDisc(QPainter &p, QPointF centre, double r, double sigma, QColor colour)
{
    const double outer = r + 3 * sigma;
    QRadialGradient g(centre, outer);
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(0, colour);
    // The max keeps the stop from going negative when sigma exceeds r.
    g.setColorAt(std::max(0.0, r - sigma) / outer, colour);
    QColor half = colour;
    half.setAlphaF(colour.alphaF() * 0.5f);
    g.setColorAt(r / outer, half);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, outer, outer);
}
} // namespace

namespace ResetFigures {
using namespace ResetGeometry;

void paintSighOrb(QPainter &p, double s, double level)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(s / 2, s / 2);
    // Dashed ring: 48 dashes, each 0.55 of the pitch.
    QPen dash(withAlpha(0x0F766E, 0.25), 1.5);
    dash.setCapStyle(Qt::RoundCap);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    const double ringR = s / 2 - 1;
    const QRectF ringBox(c.x() - ringR, c.y() - ringR, 2 * ringR, 2 * ringR);
    const double pitch = 360.0 / 48;
    // drawArc takes sixteenths of a degree, and negative angles run clockwise.
    for (int i = 0; i < 48; ++i) p.drawArc(ringBox, int(-i * pitch * 16), int(-pitch * 0.55 * 16));
    const double r = orbRadius(level);
    // Painted before the orb, which covers its middle. At level 1 the glow ends 115 + 6 + 155 =
    // 276 down, 46 past a 230 box and within the margin of 48.
    blurredDisc(p, c + QPointF(0, 6), r, 20, withAlpha(0xF5A623, 0.35));
    const QRectF orb(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Centre alignment (−0.3, −0.4) of the orb's box; radius 0.9 of its side.
    QRadialGradient g(orb.center() + QPointF(-0.3 * r, -0.4 * r), 0.9 * orb.width());
    g.setColorAt(0, QColor(0xFF, 0xD9, 0x8A));
    g.setColorAt(0.62, Theme::resetAmber());
    g.setColorAt(1, QColor(0xE0, 0x8E, 0x12));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(orb);
}

void paintBoxTracer(QPainter &p, double s, double level, int side, double edgeProgress)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(0xFBF8F1, 0.3), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0, 0, s, s), 26, 26);
    const BoxSquare sq = boxSquare(s, level);
    p.setPen(QPen(withAlpha(0xF5A623, 0.4), 1));
    p.setBrush(withAlpha(0xF5A623, 0.16));
    p.drawRoundedRect(sq.rect, sq.radius, sq.radius);
    const QPointF dot = boxDot(s, side, edgeProgress);
    // The glow reaches 14 + 3 × 8 = 38 from the dot, within the margin of 40.
    blurredDisc(p, dot, 14, 8, withAlpha(0xF5A623, 0.85));
    // Relies on blurredDisc having left the pen off; otherwise the dot would get an outline.
    p.setBrush(Theme::resetAmber());
    p.drawEllipse(dot, 8, 8);
}

void paintCoherentRings(QPainter &p, double s, double level)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c(s / 2, s / 2);
    for (int i = 0; i < kRingCount; ++i) {
        for (int j = 0; j < ringDotCount(i); ++j) {
            const RingDot d = ringDot(i, j, level);
            p.setBrush(withAlpha(0xE8B54D, d.opacity));
            p.drawEllipse(c + d.offset, d.diameter / 2, d.diameter / 2);
        }
    }
    const double r = ringCentreRadius(level);
    p.setBrush(QColor(0xF5, 0xB8, 0x4A));
    p.drawEllipse(c, r, r);
}

void paintBloom(QPainter &p, double s, double t)
{
    p.setRenderHint(QPainter::Antialiasing);
    const Bloom b = bloom(s, t);
    const QPointF c(s / 2, s / 2);
    const QRectF box(c.x() - b.radius, c.y() - b.radius, 2 * b.radius, 2 * b.radius);
    // Centre alignment (−0.2, −0.3) of the disc's box; radius half its side.
    QRadialGradient g(c + QPointF(-0.2 * b.radius, -0.3 * b.radius), 0.5 * box.width());
    g.setColorAt(0, withAlpha(0xF5C463, 0.55 * b.colour));
    g.setColorAt(0.62, withAlpha(0xF5A623, 0.14 * b.colour));
    g.setColorAt(0.74, withAlpha(0xF5A623, 0));
    g.setColorAt(1, withAlpha(0xF5A623, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(box);
}
} // namespace ResetFigures

ResetPainterBase::ResetPainterBase(double nominal, double margin, QQuickItem *parent)
    : QQuickPaintedItem(parent), _nominal(nominal), _margin(margin)
{
    setImplicitWidth(nominal + 2 * margin);
    setImplicitHeight(nominal + 2 * margin);
    setAntialiasing(true);
}

void ResetPainterBase::setNominal(double value)
{
    if (value == _nominal) return;
    _nominal = value;
    setImplicitWidth(value + 2 * _margin);
    setImplicitHeight(value + 2 * _margin);
    Q_EMIT inputsChanged();
    // Qualified because the class's own `update` template hides the inherited one.
    QQuickPaintedItem::update();
}

void ResetPainterBase::paint(QPainter *painter)
{
    painter->save();
    // Centres without scaling: an item larger than its implicit size only gains space around the
    // figure.
    painter->translate((width() - _nominal) / 2, (height() - _nominal) / 2);
    paintFigure(*painter, _nominal);
    painter->restore();
}
