// SPDX-License-Identifier: MIT
// The card of one dimension on the check-in snapshot page: verdict and tone, the trend's inputs,
// the read line, the time axis, the explainer (drivers loaded once, on first opening) and, while
// the clip is on this machine, the chart's sync with the shared player (playhead, tap to play
// from 1.5 s before the tapped moment; a tap while playing pauses).
#pragma once

#include "services/wellness/readouts/log_marker_snapshot.h"
#include "widgets/log_snapshot/marker_trend_geometry.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class VoiceClipPlaybackController;

using DriversLoader = std::function<QCoro::Task<std::vector<std::string>>(std::string key)>;
Q_DECLARE_METATYPE(DriversLoader)

class MarkerGaugeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // {key, name, value, band (text or null), segments (TrendSeries)}
    Q_PROPERTY(QVariantMap gauge READ gauge WRITE setGauge NOTIFY inputsChanged)
    Q_PROPERTY(qint64 sessionLengthMs READ sessionLengthMs WRITE setSessionLengthMs NOTIFY inputsChanged)
    Q_PROPERTY(QVariant clipPath READ clipPath WRITE setClipPath NOTIFY inputsChanged)  // text or null
    Q_PROPERTY(QVariant driversLoader READ driversLoaderVariant WRITE setDriversLoader NOTIFY inputsChanged)

    Q_PROPERTY(QString key READ key NOTIFY inputsChanged)
    Q_PROPERTY(QString name READ name NOTIFY inputsChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY inputsChanged)
    Q_PROPERTY(QString verdict READ verdict NOTIFY inputsChanged)
    // What assistive technology reads for the card's header: the name and the verdict
    // ("Stress, Above usual"), the arrow being the verdict's picture.
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY inputsChanged)
    Q_PROPERTY(QString arrow READ arrow NOTIFY inputsChanged)
    Q_PROPERTY(QColor toneColor READ toneColor NOTIFY inputsChanged)
    Q_PROPERTY(bool highIsConcern READ highIsConcern NOTIFY inputsChanged)
    Q_PROPERTY(QVariant plotted READ plotted NOTIFY inputsChanged)
    Q_PROPERTY(QVariant peak READ peak NOTIFY inputsChanged)
    Q_PROPERTY(QString readLine READ readLine NOTIFY inputsChanged)
    Q_PROPERTY(bool showTimeAxis READ showTimeAxis NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList axisTicks READ axisTicks NOTIFY inputsChanged) // [{label, fraction}]

    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(QString driversText READ driversText NOTIFY driversChanged)

    Q_PROPERTY(bool synced READ synced NOTIFY inputsChanged)
    Q_PROPERTY(QVariant playheadMs READ playheadMs NOTIFY playbackChanged)
    Q_PROPERTY(bool playheadActive READ playheadActive NOTIFY playbackChanged)

public:
    explicit MarkerGaugeState(QObject *parent = nullptr);

    QVariantMap gauge() const { return _gaugeMap; }
    void setGauge(const QVariantMap &gauge);
    qint64 sessionLengthMs() const { return _sessionLengthMs; }
    void setSessionLengthMs(qint64 ms);
    QVariant clipPath() const { return _clipPath ? QVariant(*_clipPath) : QVariant(); }
    void setClipPath(const QVariant &path);
    QVariant driversLoaderVariant() const { return QVariant::fromValue(_driversLoader); }
    void setDriversLoader(const QVariant &loader);
    void setDriversLoader(DriversLoader loader) { _driversLoader = std::move(loader); }

    QString key() const { return QString::fromStdString(_gauge.key); }
    QString name() const { return QString::fromStdString(_gauge.name); }
    QString hint() const;
    QString verdict() const;
    QString accessibleName() const { return name() + QStringLiteral(", ") + verdict(); }
    QString arrow() const;
    QColor toneColor() const;
    bool highIsConcern() const;
    QVariant plotted() const { return QVariant::fromValue(_plotted); }
    QVariant peak() const { return _peak ? QVariant::fromValue(*_peak) : QVariant(); }
    QString readLine() const { return _readLine.value_or(QString()); }
    bool showTimeAxis() const;
    QVariantList axisTicks() const;
    bool expanded() const { return _expanded; }
    QString driversText() const { return _driversText; }
    bool synced() const;
    QVariant playheadMs() const;
    bool playheadActive() const;

    Q_INVOKABLE void toggleExpanded();
    // The chart handed over the kept point at this time.
    Q_INVOKABLE void tapSegment(qint64 tMs);
    // "See the full pattern →".
    Q_INVOKABLE void openFullPattern();

    // Whether the time axis shows, and the explainer's drivers line ("" for none).
    static bool timeAxisShown(std::int64_t sessionLengthMs, std::size_t pointCount);
    static QString driversLine(const std::vector<std::string> &drivers);

    QCoro::Task<> _playMoment(std::int64_t tMs);

Q_SIGNALS:
    void inputsChanged();
    void expandedChanged();
    void driversChanged();
    void playbackChanged();

private:
    void _recompute();
    QCoro::Task<> _loadDrivers();
    bool _isCurrent() const;

    VoiceClipPlaybackController &_controller;
    QVariantMap _gaugeMap;
    MarkerGaugeData _gauge;
    TrendSeries _segments = std::make_shared<const std::vector<TrendSegment>>();
    TrendSeries _plotted = std::make_shared<const std::vector<TrendSegment>>();
    std::optional<TrendSegment> _peak;
    std::optional<QString> _readLine;
    std::int64_t _sessionLengthMs = 0;
    std::optional<QString> _clipPath;
    DriversLoader _driversLoader;
    bool _expanded = false;
    bool _driversRequested = false;
    QString _driversText;
};
