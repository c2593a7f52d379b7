// SPDX-License-Identifier: MIT
#include "theme/brand_logo_bars.h"

#include "theme/theme.h"

#include <QPainter>

#include <cmath>
#include <numbers>

// Computes a staggered cosine pulse per bar, turns it into rectangles centred vertically on the
// tile, and paints them as rounded bars. The item's t and animated properties drive the repaints.
double brandBarPulse(int bar, double t)
{
    // std::fmod keeps the sign of its first argument, so early values need the wrap: bar 4 at t =
    // 0.1 gives -0.3, which becomes 0.7.
    double phase = std::fmod(t - 0.1 * bar, 1.0);
    if (phase < 0) phase += 1.0;
    return (std::cos(2 * std::numbers::pi * phase) * 0.5 + 0.5) * 0.65 + 0.35;
}

std::array<QRectF, 5> brandBarRects(double side, double t, bool animated)
{
    std::array<QRectF, 5> rects;
    for (int i = 0; i < 5; ++i) {
        double height = kBrandBars[i].h * side;
        if (animated) height *= brandBarPulse(i, t);
        rects[i] = QRectF(kBrandBars[i].x * side, side / 2 - height / 2, kBrandBarWidth * side, height);
    }
    return rects;
}

BrandLogoBars::BrandLogoBars(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BrandLogoBars::setT(double t)
{
    if (t == _t) return;
    _t = t;
    Q_EMIT tChanged();
    // While not animated the heights ignore t, so a repaint would draw the same picture.
    if (_animated) update();
}

void BrandLogoBars::setAnimated(bool animated)
{
    if (animated == _animated) return;
    _animated = animated;
    Q_EMIT animatedChanged();
    update();
}

void BrandLogoBars::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::amber());
    for (const QRectF &bar : brandBarRects(side, _t, _animated)) {
        const double radius = bar.width() / 2;
        painter->drawRoundedRect(bar, radius, radius);
    }
}
