// SPDX-License-Identifier: MIT
#include "widgets/shell/check_in_labels.h"

#include "services/wellness/dimensions/dimension_polarity.h"
#include "services/wellness/dimensions/dimension_table.h"

#include <QStringList>

#include <algorithm>

namespace {
// Turns a realtime frame and a few plain values into the keys, texts and bar heights of a check-in
// view. For the marker rows, one function picks the keys in a fixed panel order, each key's score
// is looked up in the frame, and another function derives label, tone, position and status from
// the pair. The other functions stand alone. No state is kept here, and the current time is passed
// in by the caller.
std::optional<double> scoreOf(const RealtimeFrame &frame, const std::string &key)
{
    for (const auto &[k, v] : frame.markers)
        if (k == key) return v;
    return std::nullopt;
}
} // namespace

QString liveMarkerLabel(const std::string &key)
{
    if (const DimensionRow *row = dimensionRowOf(key))
        return QString::fromUtf8(row->title.data(), qsizetype(row->title.size()));
    return QString::fromStdString(key);
}

std::vector<std::string> shownLiveMarkers(const RealtimeFrame &frame, bool expanded)
{
    std::vector<std::string> keys;
    for (const Dimension d : kLivePanelOrder) {
        if (!expanded && !dimensionRow(d).compactPanel) continue;
        const std::string key(dimensionKey(d));
        // Breathing is left out until it has a score; the other dimensions are listed without one
        // and read as waiting.
        if (d == Dimension::breathing && !scoreOf(frame, key)) continue;
        keys.push_back(key);
    }
    return keys;
}

LiveMarkerRowModel liveMarkerRow(const std::string &key, std::optional<double> score)
{
    LiveMarkerRowModel row;
    row.key = key;
    row.label = liveMarkerLabel(key);
    row.score = score;
    // Position and band keep their defaults here, so the dot sits at the centre, 0.5, with no
    // band.
    if (!score) {
        row.tone = std::string(toneFor(key, std::nullopt));
        row.status = QStringLiteral("Waiting");
        return row;
    }
    // Only the position is clamped: a score of 1.2 gives position 1 and band "up", while row.score
    // stays 1.2.
    const double p = std::clamp(*score, 0.0, 1.0);
    row.position = p;
    // Both borders count as steady: 0.30 is "down", 0.50 "steady" and 0.70 "up".
    row.band = p < 1.0 / 3.0 ? "down" : (p > 2.0 / 3.0 ? "up" : "steady");
    row.tone = std::string(toneFor(key, *row.band));
    row.status = *row.band == "down" ? QStringLiteral("Below usual")
                 : *row.band == "up" ? QStringLiteral("Above usual")
                                     : QStringLiteral("In range");
    return row;
}

std::vector<LiveMarkerRowModel> liveMarkerRows(const RealtimeFrame &frame, bool expanded)
{
    std::vector<LiveMarkerRowModel> rows;
    for (const std::string &key : shownLiveMarkers(frame, expanded)) rows.push_back(liveMarkerRow(key, scoreOf(frame, key)));
    return rows;
}

QString elapsedText(std::chrono::milliseconds elapsed)
{
    // The cast drops the fraction, so 65,900 ms counts as 65 s.
    const auto totalSeconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    // Minutes do not roll over into hours: 3,725 s reads "62:05".
    return QStringLiteral("%1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

QString latestWindowLabel(const std::optional<QDateTime> &markersChangedAt, const QDateTime &now)
{
    if (!markersChangedAt) return QStringLiteral("Waiting for first window");
    // Whole seconds, so 1,999 ms still reads "just now", as does a change stamped later than now.
    const std::int64_t seconds = markersChangedAt->msecsTo(now) / 1000;
    if (seconds < 2) return QStringLiteral("Latest window · just now");
    return QStringLiteral("Latest window · %1 seconds ago").arg(seconds);
}

QString markerSignature(const RealtimeFrame &frame)
{
    QStringList parts;
    // 17 significant digits tell any two different finite doubles apart, so even the smallest
    // score change alters the signature.
    for (const auto &[k, v] : frame.markers) parts << QString::fromStdString(k) + u':' + QString::number(v, 'g', 17);
    return parts.join(u'|');
}

std::vector<double> waveformBarHeights(std::span<const double> levels)
{
    if (levels.empty()) return std::vector<double>(kWaveformBars, 3.0);
    // last(n) must not ask for more than there is. Shorter lists are not padded: two levels give
    // two bars.
    const std::size_t n = std::min<std::size_t>(levels.size(), kWaveformBars);
    std::vector<double> heights;
    // Heights run from 3 to 11 px; a level of 0.5 gives 7.
    for (const double level : levels.last(n)) heights.push_back(3.0 + 8.0 * std::clamp(level, 0.0, 1.0));
    return heights;
}

QString waveformTone(bool speaking, bool isUser)
{
    if (!speaking) return QStringLiteral("idle");
    return isUser ? QStringLiteral("owner") : QStringLiteral("other");
}
