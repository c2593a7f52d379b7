// SPDX-License-Identifier: MIT
#include "onboarding/persona/kivo_orb.h"

#include "onboarding/persona/orb_geometry.h"
#include "theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Paints the orb and its bar glyph from elapsed time. A frame timer requests updates while
// something moves; the paint() that follows turns the clock's milliseconds into phases and draws.
// KivoOrb itself paints nothing on screen: its child KivoOrbCanvas is the painted item and calls
// back into paintNow(), which leads to paintFrame(). Changes of size or orb state pass through
// _sync() or _resize(), which refresh the implicit size, and the blurred shadow is cached because
// blurring per frame would be costly.
constexpr int kFrameMs = 16;
constexpr int kGlyphPeriodMs = 900;
constexpr double kShadowBlur = 22;
constexpr double kShadowDown = 8;

// The caller's unique_ptr owns the timer, so resetting it stops the frames; item is the
// connection's context, which drops the connection if the item dies first.
std::unique_ptr<QTimer> frameController(QQuickItem *item)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(kFrameMs);
    // A hidden item (the processing and restoring views wait hidden) asks for no frames.
    QObject::connect(timer.get(), &QTimer::timeout, item, [item] {
        if (item->isVisible()) item->update();
    });
    timer->start();
    return timer;
}

bool warm(KivoOrbState::Value s) { return s == KivoOrbState::Listening; }

// Three box-blur passes over the alpha channel approximate a Gaussian of the given blur.
void blurAlpha(QImage &image, double blur)
{
    // A blur of 22 gives radius 7 and a window of 15 pixels; the minimum of 1 keeps a tiny blur
    // from becoming a no-op.
    const int radius = std::max(1, int(std::lround(blur / 3.0)));
    const int w = image.width(), h = image.height();
    std::vector<int> a(w * h), tmp(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a[y * w + x] = qAlpha(image.pixel(x, y));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            int sum = 0;
            // The first window is centred on x = 0, and clamping counts the edge pixel again for
            // positions outside the row.
            for (int x = -radius; x <= radius; ++x) sum += a[y * w + std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[y * w + x] = sum / (2 * radius + 1);
                // Slides the window by adding the pixel that enters and dropping the one that
                // leaves, so the cost per pixel does not grow with the radius. At x = 0 with
                // radius 7 it adds index 8 and drops index 0, the clamped -7.
                sum += a[y * w + std::min(x + radius + 1, w - 1)] - a[y * w + std::max(x - radius, 0)];
            }
        }
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += tmp[std::clamp(y, 0, h - 1) * w + x];
            for (int y = 0; y < h; ++y) {
                a[y * w + x] = sum / (2 * radius + 1);
                sum += tmp[std::min(y + radius + 1, h - 1) * w + x] - tmp[std::max(y - radius, 0) * w + x];
            }
        }
    }
    // The colour is read before the pixels are overwritten, so the image must hold one flat colour
    // that covers its centre.
    const QRgb rgb = image.pixel(w / 2, h / 2);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = a[y * w + x];
            line[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha));
        }
    }
}

} // namespace

void paintWaveGlyph(QPainter &painter, const QRectF &box, int bars, const QColor &color, double height, bool animated,
                    double t)
{
    const double width = orb::glyphWidth(bars);
    const double left = box.center().x() - width / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Multiplied into the painter's opacity, so a caller's fade still applies; restore() puts it
    // back.
    painter.setOpacity(painter.opacity() * (animated ? 1.0 : 0.55));
    for (int i = 0; i < bars; ++i) {
        const double h = animated ? orb::waveBarHeight(i, t, height) : orb::stillBarHeight(i, height);
        const QRectF bar(left + i * (orb::kBarWidth + orb::kBarSpacing), box.center().y() - h / 2, orb::kBarWidth, h);
        painter.drawRoundedRect(bar, 2, 2);
    }
    painter.restore();
}

WaveGlyph::WaveGlyph(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    _clock.start();
    _resize();
}

void WaveGlyph::_resize()
{
    setImplicitWidth(orb::glyphWidth(_bars));
    setImplicitHeight(_height);
    update();
}

void WaveGlyph::setBars(int n)
{
    if (n == _bars || n < 0) return;
    _bars = n;
    _resize();
    Q_EMIT changed();
}

void WaveGlyph::setColor(const QColor &c)
{
    if (c == _color) return;
    _color = c;
    update();
    Q_EMIT changed();
}

void WaveGlyph::setGlyphHeight(double h)
{
    if (h == _height) return;
    _height = h;
    _resize();
    Q_EMIT changed();
}

void WaveGlyph::setAnimate(bool on)
{
    if (on == _animate) return;
    _animate = on;
    if (on) {
        // Restarting the clock begins the wave at the start of its period.
        _clock.restart();
        _controller = frameController(this);
    } else {
        _controller.reset();
    }
    update();
    Q_EMIT changed();
}

void WaveGlyph::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const double t = orb::forward(_clock.elapsed(), kGlyphPeriodMs);
    paintWaveGlyph(*painter, boundingRect(), _bars, _color, _height, _animate, t);
}

KivoOrbCanvas::KivoOrbCanvas(KivoOrb *orb) : QQuickPaintedItem(orb), _orb(orb)
{
    setAntialiasing(true);
}

void KivoOrbCanvas::paint(QPainter *painter)
{
    // Shifts the origin from the canvas corner to the orb box's corner, undoing the -kReach
    // position set in KivoOrb.
    painter->translate(kReach, kReach);
    _orb->paintNow(*painter);
}

KivoOrb::KivoOrb(QQuickItem *parent) : QQuickItem(parent), _canvas(new KivoOrbCanvas(this))
{
    _clock.start();
    const auto place = [this] {
        _canvas->setPosition(QPointF(-KivoOrbCanvas::kReach, -KivoOrbCanvas::kReach));
        // An orb item 76 wide gets a canvas of 76 + 2 * 32 = 140.
        _canvas->setSize(QSizeF(width() + 2 * KivoOrbCanvas::kReach, height() + 2 * KivoOrbCanvas::kReach));
    };
    connect(this, &QQuickItem::widthChanged, this, place);
    connect(this, &QQuickItem::heightChanged, this, place);
    _sync();
    place();
}

void KivoOrb::setSize(double s)
{
    if (s == _size || s <= 0) return;
    _size = s;
    _sync();
    Q_EMIT changed();
}

void KivoOrb::setOrbState(KivoOrbState::Value s)
{
    if (s == _state) return;
    _state = s;
    _sync();
    Q_EMIT changed();
}

void KivoOrb::_sync()
{
    const bool halo = _state != KivoOrbState::Idle;
    // Going from Listening to Speaking keeps the timer and clock, so the animation does not jump.
    if (halo && !_halo) {
        _clock.restart();
        _halo = frameController(_canvas);
    } else if (!halo) {
        _halo.reset();
    }
    const int side = orb::box(_size, halo);
    setImplicitWidth(side);
    setImplicitHeight(side);
    _canvas->update();
}

QImage KivoOrb::shadowImage(double size, KivoOrbState::Value state)
{
    // Three passes of radius 7 spread the alpha by up to 21 pixels, which fits the margin of 22.
    // With the 8 pixel drop the image ends 30 pixels below the orb, inside kReach.
    const int margin = int(std::ceil(kShadowBlur));
    const int side = int(std::ceil(size)) + 2 * margin;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(warm(state) ? Theme::amber() : QColor(0x12, 0x70, 0x67));
        p.drawEllipse(QRectF(margin, margin, size, size));
    }
    blurAlpha(image, kShadowBlur);
    return image;
}

void KivoOrb::paintFrame(QPainter &p, double v, double t)
{
    p.setRenderHint(QPainter::Antialiasing);
    const bool halo = _halo != nullptr;
    const QPointF centre(width() / 2, height() / 2);
    const double r = _size / 2;
    const bool hot = warm(_state);

    if (halo) {
        QColor c = hot ? Theme::amber() : Theme::primary();
        c.setAlphaF(hot ? 0.22f : 0.18f);
        const double hr = r * orb::haloScale(v);
        p.save();
        p.setOpacity(orb::haloOpacity(v));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(centre, hr, hr);
        p.restore();
    }

    // The cache distinguishes hot from not hot, so Idle and Speaking share an image; a null image
    // forces the first build.
    if (_shadow.isNull() || _shadowSize != _size || _shadowState != (hot ? KivoOrbState::Listening : KivoOrbState::Idle)) {
        _shadow = shadowImage(_size, _state);
        _shadowSize = _size;
        _shadowState = hot ? KivoOrbState::Listening : KivoOrbState::Idle;
    }
    p.save();
    p.setOpacity(hot ? 0.42 : 0.40);
    p.drawImage(QPointF(centre.x() - _shadow.width() / 2.0, centre.y() - _shadow.height() / 2.0 + kShadowDown), _shadow);
    p.restore();

    // The highlight sits up and left: for size 76 centred at (38, 38) it is at (22.8, 19).
    QRadialGradient g(QPointF(centre.x() - 0.4 * r, centre.y() - 0.5 * r), orb::kGradientRadius * _size);
    if (hot) {
        g.setColorAt(0, Theme::amberLight());
        g.setColorAt(0.68, Theme::amber());
        g.setColorAt(1.0, QColor(0xE2, 0x89, 0x0A));
    } else {
        g.setColorAt(0, QColor(0x5E, 0xC8, 0xBD));
        g.setColorAt(0.7, Theme::primary());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, r, r);

    const double gh = orb::glyphHeight(_size);
    // Passing halo as the animated flag makes an idle orb show still bars.
    paintWaveGlyph(p, QRectF(centre.x() - r, centre.y() - gh / 2, _size, gh), orb::barCount(_size), Qt::white, gh, halo, t);
}

void KivoOrb::paintNow(QPainter &painter)
{
    // One reading serves both phases, so halo and glyph belong to the same instant.
    const std::int64_t ms = _clock.elapsed();
    paintFrame(painter, orb::reversing(ms, orb::kHaloPeriodMs), orb::forward(ms, kGlyphPeriodMs));
}
