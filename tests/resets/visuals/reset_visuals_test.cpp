// SPDX-License-Identifier: MIT
#include "resets/visuals/reset_visuals.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ResetGeometry;

// Checks the reset figures twice over: first the geometry functions by their numbers, then the
// painted result by reading single pixels. paint() draws on a transparent image with a margin
// around the figure, so paint outside the nominal box can be seen too.
TEST(ResetVisuals, LevelsClampAndReducedMotionHoldsTheMiddle)
{
    struct Case {
        double level;
        bool reduce;
        double shown;
    };
    // NaN has its own case because comparisons with it are false, so a clamp built on them can let
    // it through.
    for (const Case &c : {Case{0, false, 0}, Case{1, false, 1}, Case{-0.5, false, 0}, Case{1.7, false, 1},
                          Case{0.2, true, 0.5}, Case{std::nan(""), false, 0}})
        EXPECT_DOUBLE_EQ(visualLevel(c.level, c.reduce), c.shown) << c.level << " " << c.reduce;

    EXPECT_DOUBLE_EQ(orbRadius(0), 47.5);
    EXPECT_DOUBLE_EQ(orbRadius(1), 95);
    EXPECT_DOUBLE_EQ(boxSquare(190, 0).rect.width(), 142 * 0.62);
    EXPECT_DOUBLE_EQ(boxSquare(190, 1).rect.width(), 142);
    EXPECT_DOUBLE_EQ(boxSquare(190, 1).rect.center().x(), 95);
    // The dot's distance from the centre is what counts, so its angle does not matter here.
    EXPECT_NEAR(std::hypot(ringDot(2, 0, 0).offset.x(), ringDot(2, 0, 0).offset.y()), 90 * 0.74, 1e-9);
    EXPECT_NEAR(std::hypot(ringDot(2, 5, 1).offset.x(), ringDot(2, 5, 1).offset.y()), 90 * 1.06, 1e-9);
    EXPECT_NEAR(ringCentreRadius(0), 8.8, 1e-9);
    EXPECT_NEAR(ringCentreRadius(1), 14.3, 1e-9);
    for (int i = 0; i < kRingCount; ++i)
        for (int j = 0; j < ringDotCount(i); ++j) {
            EXPECT_GE(ringDot(i, j, 0).opacity, 0.35);
            EXPECT_LE(ringDot(i, j, 0).opacity, 0.84 + 1e-12);
        }
    // The bloom is fullest mid-pulse and smallest at both ends, without a jump at the wrap.
    EXPECT_NEAR(bloom(210, 0.5).radius, 105 * 1.05, 1e-9);
    EXPECT_DOUBLE_EQ(bloom(210, 0).radius, bloom(210, 1).radius);
    EXPECT_NEAR(bloom(210, 0).radius, 105 * 0.92, 1e-9);
}

TEST(ResetVisuals, BoxDotRunsClockwisePerSide)
{
    const double s = 190;
    struct Case {
        int side;
        double edge;
        QPointF at;
    };
    // Top runs right, right side down, bottom left, left side up: side 2 at 0.25 is 190 - 47.5 =
    // 142.5. A side outside 0 to 3 gives the top-left corner, and an edge of 1.5 stops at 1.
    for (const Case &c : {Case{0, 0.25, {47.5, 0}}, Case{1, 0.5, {s, 95}}, Case{2, 0.25, {142.5, s}},
                          Case{3, 0.75, {0, 47.5}}, Case{-1, 0.5, {0, 0}}, Case{4, 0.5, {0, 0}}, Case{0, 1.5, {s, 0}}})
        EXPECT_EQ(boxDot(s, c.side, c.edge), c.at) << c.side << " " << c.edge;
}

namespace {
// The extent is the figure plus a margin on both sides: 230 + 2 x 48 = 326 and 190 + 2 x 40 = 270.
QImage paint(const std::function<void(QPainter &)> &draw, int extent, double margin)
{
    QImage image(extent, extent, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the checks for clear spots rely on zero alpha.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(margin, margin);
    draw(p);
    return image;
}
} // namespace

TEST(ResetVisuals, PaintedFiguresFillWhereTheirGeometrySays)
{
    // The orb at level 0 covers radius 47.5 and leaves the ring gap clear; its glow reaches past
    // the nominal box but stays on the larger canvas.
    const QImage small = paint([](QPainter &p) { ResetFigures::paintSighOrb(p, 230, 0); }, 326, 48);
    const QPoint centre(48 + 115, 48 + 115);
    // 40 lies inside the radius of 47.5 and 80 outside it; at level 1 the radius is 95, so there
    // 80 is covered.
    EXPECT_EQ(qAlpha(small.pixel(centre + QPoint(40, 0))), 255);
    EXPECT_LT(qAlpha(small.pixel(centre + QPoint(80, 0))), 255);
    const QImage large = paint([](QPainter &p) { ResetFigures::paintSighOrb(p, 230, 1); }, 326, 48);
    EXPECT_EQ(qAlpha(large.pixel(centre + QPoint(80, 0))), 255);
    // 125 below the centre is 10 past the box's half height of 115 and still within the margin of
    // 48.
    EXPECT_GT(qAlpha(large.pixel(centre + QPoint(0, 125))), 0) << "glow below the box is not clipped";

    // The box dot at the top-left corner glows past the box's corner.
    const QImage box = paint([](QPainter &p) { ResetFigures::paintBoxTracer(p, 190, 0, -1, 0); }, 270, 40);
    // Side -1 puts the dot at the box's origin, which the margin moves to pixel (40, 40).
    EXPECT_EQ(qRed(box.pixel(40, 40)), 0xF5);
    EXPECT_GT(qAlpha(box.pixel(40 - 14, 40)), 0);
    // Pixel 229 is the last column of the box, its top-right corner, which has to stay clear.
    EXPECT_EQ(qAlpha(box.pixel(270 - 41, 40)), 0);
}
