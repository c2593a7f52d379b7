// SPDX-License-Identifier: MIT
// The painted reset figures. Geometry lives in pure functions (tested without a window); each
// painter draws its figure in a nominal square box of side s and sits on a larger item so that
// glows reaching past the box are not clipped: the QML figure keeps the nominal footprint and
// centres the painter, whose `margin` is the overflow on each side.
#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace ResetGeometry {
// A level clamped to 0..1, or 0.5 with reduced motion.
double visualLevel(double level, bool reduceMotion);

// Orb radius 95 × (0.5 + 0.5 × level).
double orbRadius(double level);

struct BoxSquare {
    QRectF rect;
    double radius = 0;
};
// The breathing square inside a box of side s: the outline inset by 24, scaled by 0.62 + 0.38 level.
BoxSquare boxSquare(double s, double level);
// The dot, clockwise from the top-left corner along side 0..3; the corner for any other side.
QPointF boxDot(double s, int side, double edgeProgress);

struct RingDot {
    QPointF offset; // from the centre
    double diameter = 0;
    double opacity = 0;
};
inline constexpr int kRingCount = 3;
int ringDotCount(int ring);
RingDot ringDot(int ring, int dot, double level);
double ringCentreRadius(double level);

struct Bloom {
    double radius = 0;  // of the disc
    double colour = 0;  // c, the opacity factor
};
// The bloom at pulse t (0..1) in a box of side s.
Bloom bloom(double s, double t);
} // namespace ResetGeometry

// Draws a figure's nominal box at the painter's origin.
namespace ResetFigures {
void paintSighOrb(QPainter &p, double s, double level);
void paintBoxTracer(QPainter &p, double s, double level, int side, double edgeProgress);
void paintCoherentRings(QPainter &p, double s, double level);
void paintBloom(QPainter &p, double s, double t);
} // namespace ResetFigures

class ResetPainterBase : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double nominal READ nominal WRITE setNominal NOTIFY inputsChanged)
    Q_PROPERTY(double margin READ margin CONSTANT)
public:
    explicit ResetPainterBase(double nominal, double margin, QQuickItem *parent = nullptr);
    double nominal() const { return _nominal; }
    void setNominal(double value);
    double margin() const { return _margin; }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void inputsChanged();

protected:
    virtual void paintFigure(QPainter &p, double s) = 0;
    // Assigns and repaints only on a change.
    template<typename T> void update(T &field, T value)
    {
        if (field == value) return;
        field = value;
        Q_EMIT inputsChanged();
        QQuickPaintedItem::update();
    }

private:
    double _nominal;
    double _margin;
};

class SighOrbPainter : public ResetPainterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
public:
    explicit SighOrbPainter(QQuickItem *parent = nullptr) : ResetPainterBase(230, 48, parent) {}
    double level() const { return _level; }
    void setLevel(double v) { update(_level, v); }

protected:
    void paintFigure(QPainter &p, double s) override { ResetFigures::paintSighOrb(p, s, _level); }

private:
    double _level = 0;
};

class BoxTracerPainter : public ResetPainterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
    Q_PROPERTY(int side READ side WRITE setSide NOTIFY inputsChanged)
    Q_PROPERTY(double edgeProgress READ edgeProgress WRITE setEdgeProgress NOTIFY inputsChanged)
public:
    explicit BoxTracerPainter(QQuickItem *parent = nullptr) : ResetPainterBase(190, 40, parent) {}
    double level() const { return _level; }
    void setLevel(double v) { update(_level, v); }
    int side() const { return _side; }
    void setSide(int v) { update(_side, v); }
    double edgeProgress() const { return _edge; }
    void setEdgeProgress(double v) { update(_edge, v); }

protected:
    void paintFigure(QPainter &p, double s) override { ResetFigures::paintBoxTracer(p, s, _level, _side, _edge); }

private:
    double _level = 0;
    int _side = -1;
    double _edge = 0;
};

class CoherentRingsPainter : public ResetPainterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
public:
    explicit CoherentRingsPainter(QQuickItem *parent = nullptr) : ResetPainterBase(240, 0, parent) {}
    double level() const { return _level; }
    void setLevel(double v) { update(_level, v); }

protected:
    void paintFigure(QPainter &p, double s) override { ResetFigures::paintCoherentRings(p, s, _level); }

private:
    double _level = 0;
};

class BloomPainter : public ResetPainterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double pulse READ pulse WRITE setPulse NOTIFY inputsChanged)
public:
    explicit BloomPainter(QQuickItem *parent = nullptr) : ResetPainterBase(210, 8, parent) {}
    double pulse() const { return _pulse; }
    void setPulse(double v) { update(_pulse, v); }

protected:
    void paintFigure(QPainter &p, double s) override { ResetFigures::paintBloom(p, s, _pulse); }

private:
    double _pulse = 0.5;
};
