// SPDX-License-Identifier: MIT
#include "insights/charts/design_text.h"

#include "utils/text/decimal.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <map>
#include <utility>

// Builds chart fonts, measures one-run texts with them and appends placed texts to a display list.
// Measuring takes its font metrics from a cache that lasts as long as the process, so
// drawAnchored, which measures through designText, builds a font just once per size and weight.
// The placed op carries its resolved left edge and width, so a reader of the list need not measure
// again. Anchor words and tints are plain conversions without shared state.
QFont designFont(double size, int weight)
{
    QFont font(QStringLiteral("Roboto"));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    if (size == std::floor(size)) {
        font.setPixelSize(static_cast<int>(size));
    } else {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        // At 96 DPI a size of 11.5 becomes 8.625 points.
        font.setPointSizeF(size * 72.0 / dpi);
    }
    return font;
}

namespace {
// Metrics per (size, weight); charts use a handful, and layouts run on the GUI thread.
const QFontMetricsF &metricsFor(double size, int weight)
{
    // Map nodes never move and nothing is erased, so a returned reference stays valid while other
    // sizes are added. Lookup and insertion take no lock, so callers must stay on one thread.
    static std::map<std::pair<double, int>, QFontMetricsF> cache;
    auto it = cache.find({size, weight});
    if (it == cache.end()) it = cache.emplace(std::pair{size, weight}, QFontMetricsF(designFont(size, weight))).first;
    return it->second;
}
} // namespace

DesignText designText(const QString &text, Argb color, double size, int weight)
{
    const QFontMetricsF &m = metricsFor(size, weight);
    return {text, color, size, weight, m.horizontalAdvance(text), m.ascent()};
}

const TextOp &drawAnchored(DisplayList &canvas, const QString &text, Argb color, double x, double y, double size,
                           TextAnchor anchor, int weight)
{
    const DesignText laid = designText(text, color, size, weight);
    // With x = 100 and a width of 30, left is 85 for middle, 70 for end and 100 for start.
    const double left = anchor == TextAnchor::middle ? x - laid.width / 2 : anchor == TextAnchor::end ? x - laid.width
                                                                                                      : x;
    canvas.ops.push_back(TextOp{text, x, y, size, weight, color, anchor, left, laid.width});
    // The reference points into the ops vector, so the next push_back may invalidate it.
    return std::get<TextOp>(canvas.ops.back());
}

TextAnchor anchorFromWord(QStringView word)
{
    if (word == u"middle") return TextAnchor::middle;
    if (word == u"end") return TextAnchor::end;
    return TextAnchor::start;
}

Argb mixToWhite(Argb color, double pct)
{
    const double p = pct / 100.0;
    auto channel = [&](int shift) {
        // c·255 is the channel byte itself; using it keeps exact halves exact (186.5 → 187).
        const double c255 = static_cast<double>((color >> shift) & 0xFF);
        // At 50 percent a channel of 0 gives 127.5, stored as 128; at 0 percent every channel is
        // 255.
        return static_cast<Argb>(std::llround(c255 * p + (1.0 - p) * 255.0)) & 0xFF;
    };
    return 0xFF000000u | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}
