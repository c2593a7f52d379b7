// SPDX-License-Identifier: MIT
#include "widgets/log_snapshot/marker_gauge_state.h"

#include "services/clips/voice_clip_playback_controller.h"
#include "services/wellness/dimensions/dimension_polarity.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/async/timer_source.h"
#include "widgets/clip_playback.h"
#include "widgets/log_snapshot/marker_gauge_logic.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {
// Holds one dimension card's inputs, derives what the card shows from them, and links its chart to
// the clip player. Gauge and session length setters run _recompute, which caches the plotted
// points, the peak and the read line; verdict, tone and playhead are worked out on each read.
// Controller signals are passed on as playbackChanged. A tap either pauses this clip or starts
// _playMoment, a coroutine that may outlive the card, as may _loadDrivers.
constexpr auto kDurationPoll = 50ms;
// With a 50 ms poll this allows at most 30 sleeps before _playMoment stops waiting for a duration.
constexpr auto kDurationWaitCeiling = 1500ms;
constexpr std::int64_t kLeadInMs = 1500;
} // namespace

MarkerGaugeState::MarkerGaugeState(QObject *parent) : QObject(parent), _controller(clipPlayback())
{
    for (auto signal : {&VoiceClipPlaybackController::currentPathChanged, &VoiceClipPlaybackController::durationChanged,
                        &VoiceClipPlaybackController::positionChanged, &VoiceClipPlaybackController::pausedChanged})
        connect(&_controller, signal, this, &MarkerGaugeState::playbackChanged);
    // Gives the card its one fallback point before any property is set, so no getter sees an empty
    // plotted list.
    _recompute();
}

void MarkerGaugeState::setGauge(const QVariantMap &map)
{
    _gaugeMap = map;
    _gauge.key = map.value(QStringLiteral("key")).toString().toStdString();
    _gauge.name = map.value(QStringLiteral("name")).toString().toStdString();
    _gauge.value = map.value(QStringLiteral("value"), 0.5).toDouble();
    const QVariant band = map.value(QStringLiteral("band"));
    // A null band must stay apart from a text: it becomes none, which the verdict and the tone
    // both treat as steady.
    _gauge.band = band.isValid() && !band.isNull() ? std::optional(band.toString().toStdString()) : std::nullopt;
    TrendSeries segments = map.value(QStringLiteral("segments")).value<TrendSeries>();
    // A missing or null series becomes an empty list, because _segments is dereferenced without a
    // check elsewhere.
    _segments = segments ? segments : std::make_shared<const std::vector<TrendSegment>>();
    _recompute();
}

void MarkerGaugeState::setSessionLengthMs(qint64 ms)
{
    if (ms == _sessionLengthMs) return;
    _sessionLengthMs = ms;
    _recompute();
}

void MarkerGaugeState::setClipPath(const QVariant &path)
{
    std::optional<QString> p;
    // An empty text counts as no clip, the same as null, so code that finds _clipPath set can rely
    // on a non-empty path.
    if (path.isValid() && !path.isNull() && !path.toString().isEmpty()) p = path.toString();
    if (p == _clipPath) return;
    _clipPath = p;
    // The read line does not depend on the clip, so no recompute is needed. Both signals are:
    // synced notifies through inputsChanged, the playhead through playbackChanged.
    Q_EMIT inputsChanged();
    Q_EMIT playbackChanged();
}

void MarkerGaugeState::setDriversLoader(const QVariant &loader)
{
    // A variant holding another type yields an empty function, which toggleExpanded tests for
    // before loading.
    _driversLoader = loader.value<DriversLoader>();
}

void MarkerGaugeState::_recompute()
{
    const double value = std::clamp(_gauge.value, 0.0, 1.0);
    // The order matters: the peak is searched in the new plotted list, and the read line needs
    // both. A fresh list is allocated each time, so a list already handed to QML never changes
    // under its reader.
    _plotted = std::make_shared<const std::vector<TrendSegment>>(gauge::plottedSegments(*_segments, value));
    _peak = findConcernPeak(*_plotted, highIsConcern());
    MarkerGaugeData clamped = _gauge;
    clamped.value = value;
    _readLine = gauge::readLineFor(highIsConcern(), clamped, _peak, *_plotted, _sessionLengthMs);
    Q_EMIT inputsChanged();
    Q_EMIT playbackChanged();
}

QString MarkerGaugeState::hint() const
{
    const auto h = polarityHintFor(_gauge.key);
    return h ? QString::fromUtf8(h->data(), qsizetype(h->size())) : QString();
}

QString MarkerGaugeState::verdict() const { return gauge::verdictFor(_gauge.band).text; }
QString MarkerGaugeState::arrow() const { return gauge::verdictFor(_gauge.band).arrow; }

QColor MarkerGaugeState::toneColor() const
{
    const std::string band = _gauge.band.value_or("steady");
    return gauge::toneColor(toneFor(_gauge.key, std::string_view(band)));
}

bool MarkerGaugeState::highIsConcern() const { return gauge::highIsConcern(_gauge.key); }

bool MarkerGaugeState::timeAxisShown(std::int64_t sessionLengthMs, std::size_t pointCount)
{
    return sessionLengthMs >= gauge::kAxisMinSessionMs && pointCount >= 2;
}

// Counts the gauge's own segments, not the plotted list, so the fallback point is left out. Points
// with too little coverage do count.
bool MarkerGaugeState::showTimeAxis() const { return timeAxisShown(_sessionLengthMs, _segments->size()); }

QVariantList MarkerGaugeState::axisTicks() const
{
    QVariantList out;
    if (!showTimeAxis()) return out;
    for (const auto &tick : gauge::axisTicks(_sessionLengthMs / 1000))
        out.push_back(QVariantMap{{QStringLiteral("label"), tick.label}, {QStringLiteral("fraction"), tick.fraction}});
    return out;
}

bool MarkerGaugeState::synced() const { return _clipPath && keptRange(*_plotted).has_value(); }

bool MarkerGaugeState::_isCurrent() const { return _clipPath && _controller.currentPath() == *_clipPath; }

bool MarkerGaugeState::playheadActive() const
{
    return synced() && _isCurrent() && _controller.duration().count() > 0;
}

QVariant MarkerGaugeState::playheadMs() const
{
    // Three answers: null when the chart cannot follow a clip, 0 when it can but this clip is not
    // loaded or has no known length, otherwise the clip position held within the session.
    if (!synced()) return {};
    if (!playheadActive()) return QVariant::fromValue(qint64(0));
    return QVariant::fromValue(qint64(wavMsToSessionMs(_controller.position().count(), _sessionLengthMs)));
}

void MarkerGaugeState::toggleExpanded()
{
    _expanded = !_expanded;
    Q_EMIT expandedChanged();
    if (_expanded && !_driversRequested && _driversLoader) {
        // Set before the load starts and not cleared again, so closing and reopening during a slow
        // load does not start a second one. Without a loader it stays false, and a later opening
        // can still load.
        _driversRequested = true;
        spawn(_loadDrivers(), "gauge-drivers");
    }
}

QString MarkerGaugeState::driversLine(const std::vector<std::string> &drivers)
{
    if (drivers.empty()) return {};
    QStringList first;
    // At most two drivers are used: A, B and C give "A. B."
    for (std::size_t i = 0; i < std::min<std::size_t>(2, drivers.size()); ++i) first << QString::fromStdString(drivers[i]);
    return first.join(QStringLiteral(". ")) + QLatin1Char('.');
}

QCoro::Task<> MarkerGaugeState::_loadDrivers()
{
    QPointer<MarkerGaugeState> self(this);
    const DriversLoader loader = _driversLoader; // the card may go while the load runs
    const std::vector<std::string> drivers = co_await loader(_gauge.key);
    // The card may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return;
    _driversText = driversLine(drivers);
    Q_EMIT driversChanged();
}

void MarkerGaugeState::tapSegment(qint64 tMs)
{
    if (!_clipPath) return;
    // While this clip plays, a tap pauses it whatever point was hit. When it is paused, or another
    // clip is loaded, the tap plays from the chosen moment.
    if (_isCurrent() && !_controller.paused()) {
        spawn(_controller.pause(), "gauge-pause");
        return;
    }
    spawn(_playMoment(tMs), "gauge-play");
}

QCoro::Task<> MarkerGaugeState::_playMoment(std::int64_t tMs)
{
    if (!synced()) co_return;
    QPointer<MarkerGaugeState> self(this);
    // Everything needed while waiting is copied to locals first, since reading a member after a
    // co_await would fail once the card is gone.
    VoiceClipPlaybackController &controller = _controller;
    const QString path = *_clipPath;
    const std::int64_t sessionLengthMs = _sessionLengthMs;
    if (controller.currentPath() != path) {
        co_await controller.play(path);
        // Playing and pausing at once loads the clip without letting it run on from the start; its
        // length is then polled, because the seek below needs it.
        co_await controller.pause();
        for (auto waited = 0ms; controller.duration().count() == 0 && waited < kDurationWaitCeiling; waited += kDurationPoll)
            co_await TimerSource::current().sleep(kDurationPoll);
    }
    if (!self) co_return;
    const std::int64_t durationMs = controller.duration().count();
    // If the length is still unknown after the wait, the clip stays loaded and paused.
    if (durationMs <= 0) co_return;
    // A tap at 10000 ms starts at 8500. One at 1000 gives -500, which sessionMsToWavMs raises to
    // 0.
    co_await controller.seek(std::chrono::milliseconds(sessionMsToWavMs(tMs - kLeadInMs, durationMs, sessionLengthMs)));
    co_await controller.resume();
}

void MarkerGaugeState::openFullPattern()
{
    const QString page = QStringLiteral("DimensionDetailPage");
    if (Navigator::pageUrl(page).isEmpty()) {
        logInfo("🧭", "snapshot", QStringLiteral("no dimension page yet for %1").arg(key()));
        return;
    }
    // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
    // while captures would vanish with the temporary lambda. The push therefore does not depend on
    // the card staying alive.
    spawn([](QString page, QString key) -> QCoro::Task<> {
        co_await Navigator::instance().push(page, {{QStringLiteral("dimensionKey"), key}});
    }(page, key()),
          "gauge-detail");
}
