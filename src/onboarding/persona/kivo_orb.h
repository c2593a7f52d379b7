// SPDX-License-Identifier: MIT
// Kivo's orb and the bar glyph, painted. The orb's blurred shadow is painted once per size and
// state and cached; the halo and glyph animate from a frame timer (their controller) that
// exists only while they move.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QQuickPaintedItem>
#include <QTimer>

#include <memory>

class QPainter;

class KivoOrbState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("enum holder")
public:
    enum Value {
        Idle,
        Listening,
        Speaking
    };
    Q_ENUM(Value)
};

// Draws n bars of `height` centred in `box` (still bars at 55 % opacity, or the wave at t).
void paintWaveGlyph(QPainter &painter, const QRectF &box, int bars, const QColor &color, double height,
                    bool animated, double t);

class WaveGlyph : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int bars READ bars WRITE setBars NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double glyphHeight READ glyphHeight WRITE setGlyphHeight NOTIFY changed)
    Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
public:
    explicit WaveGlyph(QQuickItem *parent = nullptr);
    int bars() const { return _bars; }
    void setBars(int n);
    QColor color() const { return _color; }
    void setColor(const QColor &c);
    double glyphHeight() const { return _height; }
    void setGlyphHeight(double h);
    bool animate() const { return _animate; }
    void setAnimate(bool on);
    bool running() const { return _controller != nullptr; }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    void _resize();
    int _bars = 5;
    QColor _color = Qt::white;
    double _height = 18;
    bool _animate = false;
    std::unique_ptr<QTimer> _controller;
    QElapsedTimer _clock;
};

class KivoOrb;

// The orb's drawing surface: larger than the orb's box by the shadow's reach, so the blurred
// shadow is not cut at the box edge.
class KivoOrbCanvas : public QQuickPaintedItem
{
    Q_OBJECT
public:
    static constexpr int kReach = 32;
    explicit KivoOrbCanvas(KivoOrb *orb);
    void paint(QPainter *painter) override;

private:
    KivoOrb *_orb;
};

class KivoOrb : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(KivoOrbState::Value orbState READ orbState WRITE setOrbState NOTIFY changed)
    Q_PROPERTY(bool haloActive READ haloActive NOTIFY changed)
public:
    explicit KivoOrb(QQuickItem *parent = nullptr);
    double size() const { return _size; }
    void setSize(double s);
    KivoOrbState::Value orbState() const { return _state; }
    void setOrbState(KivoOrbState::Value s);
    bool haloActive() const { return _halo != nullptr; }
    // Paints the current frame with the painter's origin at the orb box's top left.
    void paintNow(QPainter &painter);

    // Paints one frame at halo value v and glyph phase t into `painter` (the item's box).
    void paintFrame(QPainter &painter, double v, double t);
    static QImage shadowImage(double size, KivoOrbState::Value state);

Q_SIGNALS:
    void changed();

private:
    void _sync();
    KivoOrbCanvas *_canvas;
    double _size = 76;
    KivoOrbState::Value _state = KivoOrbState::Idle;
    std::unique_ptr<QTimer> _halo;
    QElapsedTimer _clock;
    QImage _shadow;
    double _shadowSize = -1;
    KivoOrbState::Value _shadowState = KivoOrbState::Idle;
};
