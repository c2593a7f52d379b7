// SPDX-License-Identifier: MIT
// The brand tile's five amber voice bars. The geometry is a pure function of the tile side and
// the animation value; `BrandLogoBars` paints it (QML `BrandLogo` adds the tile and the pulse).
#pragma once

#include <QQuickPaintedItem>
#include <QRectF>

#include <array>

struct BrandBar {
    double h;  // height, as a fraction of the tile side
    double x;  // left edge, as a fraction of the tile side
};
inline constexpr std::array<BrandBar, 5> kBrandBars{{{0.28, 0.21}, {0.5, 0.34}, {0.68, 0.47}, {0.5, 0.6}, {0.28, 0.73}}};
inline constexpr double kBrandBarWidth = 0.09;  // of the tile side
inline constexpr int kBrandPulseMs = 1200;

// The pulse factor of bar i at animation value t in 0..1: between 0.35 and 1, each bar 0.1 of a
// cycle behind the bar to its left.
double brandBarPulse(int bar, double t);
// The bars' rectangles on a tile of side `side`; heights pulse only when animated.
std::array<QRectF, 5> brandBarRects(double side, double t, bool animated);

class BrandLogoBars : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)

public:
    explicit BrandLogoBars(QQuickItem *parent = nullptr);

    double t() const { return _t; }
    void setT(double t);
    bool animated() const { return _animated; }
    void setAnimated(bool animated);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void tChanged();
    void animatedChanged();

private:
    double _t = 0;
    bool _animated = false;
};
