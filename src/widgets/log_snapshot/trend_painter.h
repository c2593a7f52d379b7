// SPDX-License-Identifier: MIT
// The painted part of a dimension's trend chart: band, dashed baseline, the kept runs as curves
// with their dots, the concern peak's label and the playhead. Geometry comes from
// marker_trend_geometry.h; `paintTrend` draws into any QPainter (tests render into a QImage).
#pragma once

#include "widgets/log_snapshot/marker_trend_geometry.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariant>

#include <optional>

struct TrendPaintInput {
    TrendSeries segments;
    std::int64_t durationMs = 0;
    QColor lineColor{0x0F, 0x76, 0x6E};
    QColor accentColor{0xF5, 0x9E, 0x0B};
    bool highIsConcern = false;
    std::optional<TrendSegment> peak;
    std::optional<std::int64_t> playheadMs;
    bool playheadActive = false;
};

void paintTrend(QPainter &painter, QSizeF size, const TrendPaintInput &input);

class TrendPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant segments READ segments WRITE setSegments NOTIFY changed)
    Q_PROPERTY(qint64 durationMs READ durationMs WRITE setDurationMs NOTIFY changed)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY changed)
    Q_PROPERTY(bool highIsConcern READ highIsConcern WRITE setHighIsConcern NOTIFY changed)
    Q_PROPERTY(QVariant peak READ peak WRITE setPeak NOTIFY changed)           // TrendSegment or null
    Q_PROPERTY(QVariant playheadMs READ playheadMs WRITE setPlayheadMs NOTIFY changed) // ms or null
    Q_PROPERTY(bool playheadActive READ playheadActive WRITE setPlayheadActive NOTIFY changed)
    // Some points given, none kept: the chart shows its "not enough voice" note.
    Q_PROPERTY(bool nothingKept READ nothingKept NOTIFY changed)

public:
    explicit TrendPainter(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    QVariant segments() const { return QVariant::fromValue(_in.segments); }
    void setSegments(const QVariant &v);
    qint64 durationMs() const { return _in.durationMs; }
    void setDurationMs(qint64 v);
    QColor lineColor() const { return _in.lineColor; }
    void setLineColor(const QColor &c);
    QColor accentColor() const { return _in.accentColor; }
    void setAccentColor(const QColor &c);
    bool highIsConcern() const { return _in.highIsConcern; }
    void setHighIsConcern(bool v);
    QVariant peak() const;
    void setPeak(const QVariant &v);
    QVariant playheadMs() const;
    void setPlayheadMs(const QVariant &v);
    bool playheadActive() const { return _in.playheadActive; }
    void setPlayheadActive(bool v);
    bool nothingKept() const;

    // A tap at x within the chart: emits segmentTapped with the kept point nearest to it.
    Q_INVOKABLE void tapAt(qreal x);

Q_SIGNALS:
    void changed();
    void segmentTapped(qint64 tMs);

private:
    void _changed();
    TrendPaintInput _in;
};
