// SPDX-License-Identifier: MIT
// The dimension detail page: the current reading, the 30-day progression and the Day / Week /
// Month cycle of one dimension, all read through one WellnessService when the page opens. Only
// the cycle is read again, on a change of view.
#pragma once

#include "data/health_items_repository.h"
#include "services/patterns/dimension_cycle.h"
#include "services/patterns/dimension_progression.h"
#include "services/wellness/dimensions/dimension_result.h"
#include "insights/charts/detail_charts.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

// The three reads of the page; tests replace them.
struct DetailReads {
    std::function<QCoro::Task<DimensionResult>(std::string)> current;
    std::function<QCoro::Task<DimensionCycle>(std::string, TrendCycle)> cycle;
    std::function<QCoro::Task<DimensionProgression>(std::string)> progression;

    static DetailReads over(HealthItemsRepository repository);
};

class DimensionDetailPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString dimensionKey READ dimensionKey WRITE setDimensionKey NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QVariant score READ score NOTIFY changed)
    Q_PROPERTY(QStringList drivers READ drivers NOTIFY changed)
    Q_PROPERTY(QVariant ringChart READ ringChart NOTIFY changed)
    Q_PROPERTY(QString cycleView READ cycleView NOTIFY cycleChanged)
    Q_PROPERTY(bool cycleHasData READ cycleHasData NOTIFY cycleChanged)
    Q_PROPERTY(bool cycleHasMean READ cycleHasMean NOTIFY cycleChanged)
    Q_PROPERTY(bool cycleHasBand READ cycleHasBand NOTIFY cycleChanged)
    Q_PROPERTY(QVariant cycleChart READ cycleChart NOTIFY cycleChanged)
    Q_PROPERTY(bool hasProgression READ hasProgression NOTIFY changed)
    Q_PROPERTY(QVariant progressionChart READ progressionChart NOTIFY changed)
    Q_PROPERTY(QString readText READ readText NOTIFY changed)
    Q_PROPERTY(QString readColor READ readColor NOTIFY changed)
    Q_PROPERTY(QString readIcon READ readIcon NOTIFY changed)
    // One sentence per chart for assistive technology (chart_summary); empty with no chart.
    Q_PROPERTY(QString ringSummary READ ringSummary NOTIFY changed)
    Q_PROPERTY(QString cycleSummary READ cycleSummary NOTIFY cycleChanged)
    Q_PROPERTY(QString progressionSummary READ progressionSummary NOTIFY changed)
public:
    explicit DimensionDetailPageState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString dimensionKey() const { return _key; }
    void setDimensionKey(const QString &key);
    bool loading() const { return _loading; }
    bool loaded() const { return !_loading; }
    bool empty() const { return !_loading && (!_current || !_cycle); }
    QString title() const;
    QString headline() const;
    QString label() const;
    QVariant score() const;
    QStringList drivers() const;
    QVariant ringChart() const;
    QString cycleView() const;
    bool cycleHasData() const { return _cycle && _cycle->hasData(); }
    bool cycleHasMean() const { return _cycle && _cycle->mean.has_value(); }
    bool cycleHasBand() const { return _cycle && _cycle->band.has_value(); }
    QVariant cycleChart() const;
    bool hasProgression() const { return _progression && _progression->hasData(); }
    QVariant progressionChart() const;
    std::optional<Read> read() const;
    QString readText() const;
    QString readColor() const;
    QString readIcon() const;
    QString ringSummary() const;
    QString cycleSummary() const;
    QString progressionSummary() const;

    std::shared_ptr<const DimensionCycle> cycleData() const { return _cycle; }
    std::shared_ptr<const DimensionProgression> progressionData() const { return _progression; }
    const std::optional<DimensionResult> &current() const { return _current; }

    // "day", "week" or "month"; another word or the chosen view does nothing.
    Q_INVOKABLE void setCycle(const QString &view);

    // Replaces the reads of pages created afterwards (null restores the service).
    static void setReadsForTest(std::function<DetailReads(HealthItemsRepository)> factory);

Q_SIGNALS:
    void changed();
    void cycleChanged();

private:
    void _setCycle(TrendCycle cycle);
    QCoro::Task<> _load();
    QCoro::Task<> _reloadCycle();

    QString _key;
    HealthItemsRepository _repository;
    std::shared_ptr<DetailReads> _reads;
    std::optional<DimensionResult> _current;
    std::shared_ptr<const DimensionCycle> _cycle;
    std::shared_ptr<const DimensionProgression> _progression;
    bool _loading = true;
    TrendCycle _view = TrendCycle::day;
    int _reloadGeneration = 0;
};

QString trendCycleWord(TrendCycle cycle);
std::optional<TrendCycle> trendCycleFromWord(QStringView word);
