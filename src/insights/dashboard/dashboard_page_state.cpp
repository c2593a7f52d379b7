// SPDX-License-Identifier: MIT
#include "insights/dashboard/dashboard_page_state.h"

#include "services/analytics/analytics_service.h"
#include "services/dashboard/dashboard_source_loader.h"
#include "data/log_change_bus.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/text/decimal.h"
#include "utils/text/time.h"
#include "insights/charts/hour_chart_painter.h"
#include "insights/charts/mat_chart_painter.h"
#include "insights/charts/rec_bar_painter.h"
#include "insights/charts/zone_chart_painter.h"
#include "insights/charts/chart_palette.h"
#include "insights/charts/chart_summaries.h"

#include <QColor>
#include <cmath>
#include <span>

namespace {
DashboardPageState::Loader &loaderForTest()
{
    static DashboardPageState::Loader loader;
    return loader;
}

// The matrix section's painter: the correlations are computed from the source at every layout.
class SourceMatrixPainter : public ChartPainter
{
public:
    explicit SourceMatrixPainter(std::shared_ptr<const DashboardSource> source) : _source(std::move(source)) {}
    DisplayList layout(QSizeF size) const override { return MatChartPainter::layout(_source->matrix(), size); }
    bool shouldRepaint(const ChartPainter &old) const override
    {
        const auto *o = dynamic_cast<const SourceMatrixPainter *>(&old);
        return !o || o->_source != _source;
    }

private:
    std::shared_ptr<const DashboardSource> _source;
};

struct Dial {
    Dimension marker;
    std::uint32_t color;
};
constexpr Dial kDials[] = {{Dimension::stress, chart_palette::red},
                           {Dimension::confidence, chart_palette::teal},
                           {Dimension::energy, chart_palette::amber},
                           {Dimension::fatigue, chart_palette::muted}};

QString textOf(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QVariantList chips(std::span<const Dimension> markers)
{
    QVariantList out;
    for (const Dimension d : markers)
        out.push_back(QVariantMap{{QStringLiteral("key"), textOf(dimensionKey(d))}, {QStringLiteral("name"), textOf(dimensionRow(d).plainLabel)}});
    return out;
}

QColor color(std::uint32_t argb)
{
    return QColor::fromRgba(argb);
}
} // namespace

DashboardPageState::DashboardPageState(QObject *parent) : QObject(parent)
{
    _loader = loaderForTest() ? loaderForTest() : Loader([] { return DashboardSourceLoader().load(); });
    _rebuild();
}

DashboardPageState::~DashboardPageState()
{
    QObject::disconnect(_busConnection);
}

void DashboardPageState::setLoaderForTest(Loader loader)
{
    loaderForTest() = std::move(loader);
}

void DashboardPageState::setBus(QObject *bus)
{
    if (bus == _bus) return;
    QObject::disconnect(_busConnection);
    _bus = bus;
    if (auto *logBus = qobject_cast<LogChangeBus *>(bus))
        _busConnection = connect(logBus, &LogChangeBus::changed, this, &DashboardPageState::refresh);
    Q_EMIT busChanged();
}

void DashboardPageState::start()
{
    if (_started) return;
    _started = true;
    AnalyticsService::instance().track(QStringLiteral("insights_opened"), Json::object(), AnalyticsTier::engagement);
    refresh();
}

void DashboardPageState::refresh()
{
    spawn(_refresh(), "dashboard refresh");
}

QCoro::Task<> DashboardPageState::_refresh()
{
    QPointer<DashboardPageState> self(this);
    const int generation = ++_generation;
    const Loader loader = _loader; // the frame keeps its own copy alive across the wait
    ++_pending;
    Q_EMIT refreshingChanged();
    std::optional<DashboardSource> loaded;
    try {
        loaded = co_await loader();
    } catch (const std::exception &e) {
        logWarning("⚠️", "dashboard", QStringLiteral("load failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    --_pending;
    Q_EMIT refreshingChanged();
    if (!loaded) {
        // The last data shown stays. With none, and no other load left that may still bring
        // some, the page says the check-ins could not be opened (pulling retries).
        if (!_source && _pending == 0) {
            _loading = false;
            _loadFailed = true;
            _rebuild();
        }
        co_return;
    }
    if (generation <= _shownGeneration) co_return; // a later load is already on screen
    _shownGeneration = generation;
    _source = std::make_shared<const DashboardSource>(std::move(*loaded));
    _dayRows = std::make_shared<const std::vector<DayRow>>(_source->dayRows());
    _loading = false;
    _loadFailed = false;
    _rebuild();
}

void DashboardPageState::chooseZoneKey(const QString &key)
{
    _zoneKey = key.toStdString();
    _rebuild();
}

void DashboardPageState::chooseZoneRange(int days)
{
    _zoneRange = days;
    _rebuild();
}

void DashboardPageState::chooseHourKey(const QString &key)
{
    _hourKey = key.toStdString();
    _rebuild();
}

void DashboardPageState::chooseHourRange(int days)
{
    _hourRange = days;
    _rebuild();
}

void DashboardPageState::chooseRecoveryRange(int days)
{
    _recoveryRange = days;
    _rebuild();
}

double DashboardPageState::matrixHeightFor(double width) const
{
    return MatChartPainter::heightFor(width);
}

QVariantList DashboardPageState::zoneChips() const
{
    return chips(kZoneChips);
}

QVariantList DashboardPageState::hourChips() const
{
    return chips(kHourFactorChips);
}

QString DashboardPageState::_ago(const std::optional<QDateTime> &time)
{
    if (!time) return QStringLiteral("never");
    // Calendar days in the viewer's zone, as the Today list and the archive count them (not
    // 24-hour periods: 09:45 yesterday is "yesterday" at 09:00 today, across a clock change too).
    const std::int64_t n = localDate(*time).daysTo(localDate(Clock::now()));
    if (n <= 0) return QStringLiteral("today");
    if (n == 1) return QStringLiteral("yesterday");
    if (n >= 30) return QStringLiteral("over a month ago");
    return QStringLiteral("%1 days ago").arg(n);
}

QString DashboardPageState::headerLineFor(const DashboardSource *source)
{
    if (!source || source->isEmpty()) return QStringLiteral("No scored check-ins yet.");
    return QStringLiteral("%1 check-ins in the last 90 days. Last one %2.").arg(source->sessionCount).arg(_ago(source->lastAt));
}

QString DashboardPageState::titleFor(const std::vector<Triage> &verdicts)
{
    std::vector<const Triage *> off;
    for (const Triage &t : verdicts)
        if (t.level == 2) off.push_back(&t);
    if (off.empty()) return QStringLiteral("Nothing well off your usual");
    if (off.size() == 1) return QString::fromStdString(off[0]->label) + QStringLiteral(" is off your usual");
    return QStringLiteral("%1 markers are off your usual").arg(off.size());
}

QString DashboardPageState::comparisonLine(const Triage &t)
{
    return (t.diff >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::number(std::llround(std::fabs(t.diff))) +
           QStringLiteral(" vs usual ") + QString::number(std::llround(t.priorMean));
}

QString DashboardPageState::recoverySentence(const BuiltRecovery &built)
{
    return QStringLiteral("Everyone spikes. The trainable part is how fast the voice settles back to its own baseline. All ") +
           QString::number(built.total) + u' ' + (built.total == 1 ? QStringLiteral("spike") : QStringLiteral("spikes")) +
           QStringLiteral(" from this run in one bar, sorted by how long they took to come down. About ") +
           QString::number(built.floorSeconds) +
           QStringLiteral(" seconds is the fastest these check-ins can measure, so the first segment means \"at least that "
                          "fast\". That floor is yours, not a fixed number.");
}

QVariantMap DashboardPageState::_dialFor(const Triage &t, std::uint32_t sparkColor) const
{
    const bool better = lowerIsBetter(t.key) ? t.diff < 0 : t.diff > 0;
    struct Look {
        const char *badge;
        std::uint32_t fill, text, border;
    };
    namespace cp = chart_palette;
    const Look look = t.level == 2   ? (better ? Look{"Improving", cp::tealWash, cp::tealDeep, cp::teal}
                                               : Look{"Worth a look", cp::amberWash, cp::amberText, cp::amberLight})
                      : t.level == 1 ? Look{"Drifting", cp::grid, cp::inkSoft, cp::border}
                                     : Look{"Steady", cp::tealWash, cp::tealDeep, cp::border};
    auto points = std::make_shared<const std::vector<SparkPoint>>(sparkPoints(*_dayRows, t.key));
    const bool hasSpark = points->size() >= 2;
    return {{QStringLiteral("key"), QString::fromStdString(t.key)},
            {QStringLiteral("label"), QString::fromStdString(t.label)},
            {QStringLiteral("badge"), QString::fromLatin1(look.badge)},
            {QStringLiteral("badgeFill"), color(look.fill)},
            {QStringLiteral("badgeText"), color(look.text)},
            {QStringLiteral("border"), color(look.border)},
            {QStringLiteral("value"), QString::number(std::llround(t.recentMean))},
            {QStringLiteral("comparison"), comparisonLine(t)},
            {QStringLiteral("hasSpark"), hasSpark},
            {QStringLiteral("sparkSummary"), chart_summary::spark(*points, QString::fromStdString(t.label))},
            {QStringLiteral("spark"), chartHandle<SparkPainter>(std::move(points), sparkColor)}};
}

void DashboardPageState::_rebuild()
{
    _headerLine = _loadFailed ? QString::fromUtf8(kLoadFailedLine) : headerLineFor(_source.get());
    _dials.clear();
    _title.clear();
    _zoneNote.clear();
    _hourNote.clear();
    _recoveryText.clear();
    _recoveryLegend.clear();
    _zoneSummary.clear();
    _hourSummary.clear();
    _recoverySummary.clear();
    _hasRecovery = false;
    if (hasData()) {
        const std::vector<Triage> verdicts = triage(*_dayRows);
        _title = titleFor(verdicts);
        for (const Dial &d : kDials)
            for (const Triage &t : verdicts)
                if (t.key == dimensionKey(d.marker)) _dials.push_back(_dialFor(t, d.color));

        _zoneNote = ZoneChartPainter::emptyNote(*_dayRows, _zoneKey, _zoneRange).value_or(QString());
        _zoneChart = chartHandle<ZoneChartPainter>(_dayRows, _zoneKey, _zoneRange);
        if (_zoneNote.isEmpty()) _zoneSummary = chart_summary::zone(*_dayRows, _zoneKey, _zoneRange);

        auto hours = std::make_shared<const std::vector<HourRow>>(_source->hoursFor(_hourRange, {std::string(dimensionKey(Dimension::confidence)), _hourKey}));
        _hourNote = HourChartPainter::emptyNote(*hours, _hourKey).value_or(QString());
        if (_hourNote.isEmpty()) _hourSummary = chart_summary::hour(*hours, _hourKey, _hourRange);
        _hourChart = chartHandle<HourChartPainter>(std::move(hours), _hourKey);

        const Recovery recovery = _source->recoveryFor(_recoveryRange);
        if (recovery.episodes >= 1) {
            auto built = std::make_shared<const BuiltRecovery>(buildRecovery(recovery));
            _hasRecovery = true;
            _recoveryText = recoverySentence(*built);
            _recoverySummary = chart_summary::recovery(*built);
            for (const RecoveryBucket &b : built->buckets)
                _recoveryLegend.push_back(QVariantMap{{QStringLiteral("swatch"), color(b.n > 0 ? b.color : chart_palette::grid)},
                                                      {QStringLiteral("label"), b.label},
                                                      {QStringLiteral("pct"), QStringLiteral("%1%").arg(b.pct)},
                                                      {QStringLiteral("count"), QStringLiteral(" (%1)").arg(b.n)}});
            _recoveryChart = chartHandle<RecBarPainter>(std::move(built));
        }
        _matrixChart = chartHandle<SourceMatrixPainter>(_source);
        if (_matrixSummaryOf != _source.get()) {
            _matrixSummary = chart_summary::matrix(_source->matrix());
            _matrixSummaryOf = _source.get();
        }
    } else {
        _matrixSummary.clear();
        _matrixSummaryOf = nullptr;
    }
    Q_EMIT changed();
}
