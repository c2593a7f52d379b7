// SPDX-License-Identifier: MIT
#include "insights/dimension_detail/dimension_detail_page_state.h"

#include "services/wellness_data/wellness_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "theme/theme.h"
#include "insights/charts/chart_summaries.h"

#include <QPointer>

namespace {
std::function<DetailReads(HealthItemsRepository)> &readsFactory()
{
    static std::function<DetailReads(HealthItemsRepository)> factory;
    return factory;
}
} // namespace

DetailReads DetailReads::over(HealthItemsRepository repository)
{
    auto service = std::make_shared<WellnessService>(repository);
    return {
        [service](std::string key) { return service->readCurrentFor(std::move(key)); },
        [service](std::string key, TrendCycle c) { return service->readCycleFor(std::move(key), c); },
        [service](std::string key) { return service->readProgressionFor(std::move(key)); },
    };
}

QString trendCycleWord(TrendCycle cycle)
{
    switch (cycle) {
    case TrendCycle::week: return QStringLiteral("week");
    case TrendCycle::month: return QStringLiteral("month");
    case TrendCycle::day: break;
    }
    return QStringLiteral("day");
}

std::optional<TrendCycle> trendCycleFromWord(QStringView word)
{
    if (word == u"day") return TrendCycle::day;
    if (word == u"week") return TrendCycle::week;
    if (word == u"month") return TrendCycle::month;
    return std::nullopt;
}

void DimensionDetailPageState::setReadsForTest(std::function<DetailReads(HealthItemsRepository)> factory)
{
    readsFactory() = std::move(factory);
}

DimensionDetailPageState::DimensionDetailPageState(QObject *parent) : QObject(parent) {}

void DimensionDetailPageState::setDimensionKey(const QString &key)
{
    if (key == _key) return;
    _key = key;
    Q_EMIT changed();
}

void DimensionDetailPageState::componentComplete()
{
    // One service for the page's whole life, created when it opens.
    _reads = std::make_shared<DetailReads>(readsFactory() ? readsFactory()(_repository) : DetailReads::over(_repository));
    spawn(_load(), "detail-load");
}

QCoro::Task<> DimensionDetailPageState::_load()
{
    QPointer<DimensionDetailPageState> self(this);
    std::shared_ptr<DetailReads> reads = _reads;
    const std::string key = _key.toStdString();
    const TrendCycle view = _view;
    _loading = true;
    Q_EMIT changed();
    try {
        DimensionResult current = co_await reads->current(key);
        if (!self) co_return;
        DimensionCycle cycle = co_await reads->cycle(key, view);
        if (!self) co_return;
        DimensionProgression progression = co_await reads->progression(key);
        if (!self) co_return;
        _current = std::move(current);
        _cycle = std::make_shared<const DimensionCycle>(std::move(cycle));
        _progression = std::make_shared<const DimensionProgression>(std::move(progression));
    } catch (const std::exception &e) {
        if (!self) co_return;
        logWarning("⚠️", "detail", QStringLiteral("load of %1 failed: %2").arg(_key, QString::fromUtf8(e.what())));
    }
    _loading = false;
    Q_EMIT changed();
    Q_EMIT cycleChanged();
}

void DimensionDetailPageState::setCycle(const QString &view)
{
    if (const auto cycle = trendCycleFromWord(view)) _setCycle(*cycle);
}

void DimensionDetailPageState::_setCycle(TrendCycle cycle)
{
    if (cycle == _view) return;
    _view = cycle;
    Q_EMIT cycleChanged();
    spawn(_reloadCycle(), "detail-cycle");
}

QCoro::Task<> DimensionDetailPageState::_reloadCycle()
{
    QPointer<DimensionDetailPageState> self(this);
    std::shared_ptr<DetailReads> reads = _reads;
    const int generation = ++_reloadGeneration;
    // A failure escapes to spawn (logged); the previous chart stays.
    DimensionCycle cycle = co_await reads->cycle(_key.toStdString(), _view);
    // Only the latest-started reload lands, so the toggle and the chart always agree.
    if (!self || generation != _reloadGeneration) co_return;
    _cycle = std::make_shared<const DimensionCycle>(std::move(cycle));
    Q_EMIT cycleChanged();
}

QString DimensionDetailPageState::title() const { return _current ? QString::fromStdString(_current->title) : QString(); }
QString DimensionDetailPageState::headline() const
{
    return _current ? QString::fromStdString(_current->headline) : QString();
}
QString DimensionDetailPageState::label() const { return _current ? QString::fromStdString(_current->label) : QString(); }
QVariant DimensionDetailPageState::score() const
{
    return _current && _current->score ? QVariant(*_current->score) : QVariant();
}
QStringList DimensionDetailPageState::drivers() const
{
    QStringList out;
    if (_current)
        for (const std::string &d : _current->drivers) out << QString::fromStdString(d);
    return out;
}
QVariant DimensionDetailPageState::ringChart() const
{
    return chartHandle<RingPainter>(_current ? _current->score : std::nullopt);
}
QString DimensionDetailPageState::cycleView() const { return trendCycleWord(_view); }
QVariant DimensionDetailPageState::cycleChart() const
{
    return _cycle ? chartHandle<CyclePainter>(_cycle) : QVariant();
}
std::optional<Read> DimensionDetailPageState::read() const
{
    if (!hasProgression()) return std::nullopt;
    return readFor(_progression->trend, _key.toStdString(), QStringLiteral("30 days"));
}
QVariant DimensionDetailPageState::progressionChart() const
{
    const auto r = read();
    return r ? chartHandle<ProgressionPainter>(_progression, r->color) : QVariant();
}
QString DimensionDetailPageState::readText() const
{
    const auto r = read();
    return r ? r->text : QString();
}
QString DimensionDetailPageState::readColor() const
{
    const auto r = read();
    return r ? argbText(r->color).replace(QStringLiteral("0x"), QStringLiteral("#")) : Theme::slate().name();
}
QString DimensionDetailPageState::readIcon() const
{
    const auto r = read();
    return r ? r->icon : QString();
}
QString DimensionDetailPageState::ringSummary() const
{
    return _current ? chart_summary::ring(_current->score) : QString();
}
QString DimensionDetailPageState::cycleSummary() const
{
    return _cycle ? chart_summary::cycle(*_cycle, title()) : QString();
}
QString DimensionDetailPageState::progressionSummary() const
{
    return hasProgression() ? chart_summary::progression(*_progression, title()) : QString();
}
