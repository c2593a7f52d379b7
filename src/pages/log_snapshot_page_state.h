// SPDX-License-Identifier: MIT
// The check-in snapshot page's behaviour: one load (check-in, frames, marker gauges,
// recommendation, action status, clip) applied in one state change, then an on-demand download
// of an offloaded clip; the self-report, the action status and the recommended reset.
#pragma once

#include "data/health_items_repository.h"
#include "models/health_observation.h"
#include "services/interventions/intervention_recommendation.h"
#include "services/wellness/readouts/log_marker_snapshot.h"
#include "services/wellness_data/log_marker_snapshot_service.h"
#include "widgets/log_snapshot/marker_trend_geometry.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// Per-marker points of the stored frames, in frame order.
using FrameSeries = std::map<QString, std::vector<TrendSegment>>;
// Coverage 10 000 / dt for frames without "cov", dt clamped to [1, 3 600 000] ms.
FrameSeries frameSeriesFrom(const std::vector<Json> &frames);
// "14 Mar · 3:07 PM" at the stored offset; "Check-in" without a check-in.
QString snapshotTitle(const std::optional<HealthObservation> &observation);
// The card's eyebrow by action status.
QString recommendationEyebrow(const std::optional<QString> &status);

class LogSnapshotPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(qint64 observationId READ observationId WRITE setObservationId NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "player", "fetching", "none" (no stored clip) or "unavailable" (stored, not on this machine)
    Q_PROPERTY(QString clipRow READ clipRow NOTIFY changed)
    Q_PROPERTY(QString clipPath READ clipPath NOTIFY changed)
    Q_PROPERTY(QVariant sessionFit READ sessionFit NOTIFY changed) // 1, 0, -1 or null
    Q_PROPERTY(bool hasRecommendation READ hasRecommendation NOTIFY changed)
    Q_PROPERTY(QString recommendationTitle READ recommendationTitle NOTIFY changed)
    Q_PROPERTY(QString recommendationText READ recommendationText NOTIFY changed)
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
    Q_PROPERTY(bool actionCompleted READ actionCompleted NOTIFY changed)
    Q_PROPERTY(bool canStartReset READ canStartReset NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(QVariant actionStatus READ actionStatusVariant NOTIFY changed)
    Q_PROPERTY(QVariantList gauges READ gauges NOTIFY changed)
    Q_PROPERTY(qint64 sessionLengthMs READ sessionLengthMs NOTIFY changed)
    Q_PROPERTY(QVariant gaugeClipPath READ gaugeClipPath NOTIFY changed) // the clip while on this machine
    Q_PROPERTY(QVariant driversLoader READ driversLoader CONSTANT)

public:
    // Fetches an offloaded clip; true when it was stored. Never throws.
    using DownloadOne = std::function<QCoro::Task<bool>(std::int64_t observationId)>;
    // Process-wide; by default the cloud clip download (tests replace it).
    static DownloadOne &downloadOne();

    explicit LogSnapshotPageState(QObject *parent = nullptr);
    ~LogSnapshotPageState() override;

    void classBegin() override {}
    void componentComplete() override;

    qint64 observationId() const { return _observationId; }
    void setObservationId(qint64 id);
    bool loaded() const { return !_loading; }
    bool found() const { return _observation.has_value(); }
    QString title() const { return snapshotTitle(_observation); }
    QString clipRow() const;
    QString clipPath() const;
    QVariant sessionFit() const;
    bool hasRecommendation() const { return _recommendation.has_value(); }
    QString recommendationTitle() const { return _recommendation ? _recommendation->title : QString(); }
    QString recommendationText() const { return _recommendation ? _recommendation->text : QString(); }
    QString eyebrow() const { return recommendationEyebrow(_actionStatus); }
    bool actionCompleted() const { return _actionStatus == QStringLiteral("completed"); }
    bool canStartReset() const { return _recommendation && _recommendation->resetExerciseId().has_value(); }
    QString actionLabel() const { return _recommendation ? _recommendation->actionLabel() : QString(); }
    QVariant actionStatusVariant() const { return _actionStatus ? QVariant(*_actionStatus) : QVariant(); }
    QVariantList gauges() const;
    qint64 sessionLengthMs() const { return _sessionLengthMs; }
    QVariant gaugeClipPath() const;
    QVariant driversLoader() const;

    // 1, 0 or -1 from the chips; the same answer again clears it.
    Q_INVOKABLE void selfReport(int value);
    Q_INVOKABLE void setInterventionStatus(const QString &status);
    Q_INVOKABLE void openRecommendedReset();

    // Started by componentComplete; tests may run it directly.
    QCoro::Task<> _load();
    QCoro::Task<> _setInterventionStatus(QString status);
    QCoro::Task<> _openRecommendedReset();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _fetchOffloadedClip(std::int64_t observationId);

    HealthItemsRepository _repository;
    LogMarkerSnapshotService _snapshotService;
    qint64 _observationId = 0;
    std::optional<HealthObservation> _observation;
    std::optional<LogMarkerSnapshot> _snapshot;
    std::optional<InterventionRecommendation> _recommendation;
    std::optional<QString> _actionStatus;
    QMap<QString, int> _ratings;
    FrameSeries _series;
    std::map<QString, TrendSeries> _sharedSeries;
    std::int64_t _sessionLengthMs = 0;
    bool _loading = true;
    bool _clipAvailable = false;
    bool _fetchingClip = false;
    bool _started = false;
};
