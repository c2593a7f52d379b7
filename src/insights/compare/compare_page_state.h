// SPDX-License-Identifier: MIT
// The compare page: two check-ins side by side with the change of every dimension between them.
// Either side can be swapped for another candidate through a picker sheet; the comparison is then
// recomputed. Opened with the comparison the Today list already shows (`delta`, in the form of
// `deltaToVariant`) and the candidates' ids (newest first): that comparison is shown as it is,
// never computed again on open, and the candidates are read only for the pickers.
#pragma once

#include "data/health_items_repository.h"
#include "models/health_observation.h"
#include "services/wellness_data/log_delta.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <qqmlintegration.h>

#include <functional>
#include <optional>
#include <vector>

class ComparePageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantMap delta MEMBER _initialDelta NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList candidateIds MEMBER _candidateIds NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString beforeTime READ beforeTime NOTIFY changed)
    Q_PROPERTY(QString afterTime READ afterTime NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    using Compute = std::function<QCoro::Task<std::optional<LogDelta>>(HealthObservation after, HealthObservation before)>;

    explicit ComparePageState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Shows `initial` at once, with the sides chosen from the candidates (newest first).
    void start(LogDelta initial, std::vector<HealthObservation> candidates);

    // A comparison as plain values that survive a page route (and JSON):
    // {beforeId, beforeAt: "2026-03-10T10:00:00.000Z", afterId, afterAt,
    //  moved: [{title, delta, favourable}], steady: [...]}. From it: none unless both ids and
    // both times are there.
    static QVariantMap deltaToVariant(const LogDelta &delta);
    static std::optional<LogDelta> deltaFromVariant(const QVariantMap &map);

    bool loading() const { return _loading; }
    // Shown and the candidates read (the pickers work from then on).
    bool loaded() const { return _started && !_loading && !_readingCandidates; }
    QString beforeTime() const;
    QString afterTime() const;
    // {title, arrow ("arrow_up"/"arrow_down"), text ("12%"), favourable, spoken ("Energy, up 12")}
    // per moved then steady delta.
    QVariantList rows() const;
    const std::optional<LogDelta> &delta() const { return _delta; }
    const std::optional<HealthObservation> &beforeObs() const { return _beforeObs; }
    const std::optional<HealthObservation> &afterObs() const { return _afterObs; }

    Q_INVOKABLE void pickBefore();
    Q_INVOKABLE void pickAfter();

    // The picker sheet's {title, tiles: [{id, time, subtitle, selected}]} for one side; null
    // when that picker would not open.
    QVariant pickerFor(bool before) const;

    // Replaces the comparison of pages created afterwards (null restores DeltaService).
    static void setComputeForTest(Compute compute);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    friend struct ComparePageStateTestPeer;
    // The side of each start: the candidate with the delta's id, else the last (before) or the
    // first (after) candidate; none without candidates.
    static std::optional<HealthObservation> _startSide(const std::vector<HealthObservation> &candidates, std::int64_t id,
                                                       bool before);
    static std::vector<HealthObservation> _pickerList(const std::vector<HealthObservation> &candidates,
                                                      std::int64_t excludedId);
    // The description, or its first 60 UTF-16 units and "…"; empty when blank.
    static QString _subtitle(const QString &description);
    static QString _fmtTime(const QDateTime &instant);
    static QVariantMap _rowOf(const DimDelta &d);
    // The picker sheet's properties.
    static QVariantMap _pickerProperties(const std::vector<HealthObservation> &list, std::int64_t selectedId,
                                         const QString &title);

    QCoro::Task<> _pickBefore();
    QCoro::Task<> _pickAfter();
    QCoro::Task<std::optional<HealthObservation>> _showPicker(std::int64_t selectedId, std::int64_t excludedId,
                                                              QString title);
    QCoro::Task<> _recompute(HealthObservation after, HealthObservation before);

    QCoro::Task<> _open();

    QVariantMap _initialDelta;
    QVariantList _candidateIds;
    HealthItemsRepository _repository;
    Compute _compute;
    std::vector<HealthObservation> _candidates;
    std::optional<LogDelta> _delta;
    std::optional<HealthObservation> _beforeObs;
    std::optional<HealthObservation> _afterObs;
    bool _loading = false;
    bool _started = false;
    bool _readingCandidates = false;
};
