// SPDX-License-Identifier: MIT
#include "pages/log_snapshot_page_state.h"

#include "services/sync/voice_download_engine.h"
#include "resets/exercises/reset_exercise.h"
#include "utils/files/clip_location.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/text/formatting.h"
#include "utils/diagnostics/log.h"
#include "widgets/log_snapshot/marker_gauge_state.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kSessionFit = QStringLiteral("__session_fit");
// Upper bound for the gap used in the coverage estimate, so the lowest estimated coverage is 10
// 000 / 3 600 000, about 0.003, and never 0.
constexpr double kMaxFrameGapMs = 3600000;

// A missing or non-numeric "t" counts as 0, and a fractional time is cut towards zero.
std::int64_t frameTime(const Json &frame)
{
    const auto it = frame.find("t");
    return it != frame.end() && it->is_number() ? static_cast<std::int64_t>(it->get<double>()) : 0;
}

} // namespace

// Frames that are not objects or carry no "m" object are skipped and leave the previous time
// alone, so the next usable frame measures its gap from the last usable one. A marker absent from
// a frame simply gets no point there, so the series of different markers can differ in length.
FrameSeries frameSeriesFrom(const std::vector<Json> &frames)
{
    FrameSeries series;
    std::int64_t previous = 0;
    for (const Json &frame : frames) {
        if (!frame.is_object()) continue;
        const auto markers = frame.find("m");
        if (markers == frame.end() || !markers->is_object()) continue;
        const std::int64_t t = frameTime(frame);
        double coverage;
        const auto cov = frame.find("cov");
        if (cov != frame.end()) {
            // A "cov" that is present but not a number gives 0; only an absent "cov" leads to the
            // estimate from the gap.
            coverage = cov->is_number() ? std::clamp(cov->get<double>(), 0.0, 1.0) : 0.0;
        } else {
            // The first frame measures its gap from 0. A gap of 40 000 ms gives 0.25, and 10 000
            // ms or less gives 1. The lower clamp of 1 keeps repeated or backward times from
            // dividing by zero or going negative.
            const double dt = std::clamp(double(t - previous), 1.0, kMaxFrameGapMs);
            coverage = std::clamp(10000.0 / dt, 0.0, 1.0);
        }
        for (const auto &[key, value] : markers->items()) {
            if (!value.is_number()) continue;
            // Marker values are percentages: 72 becomes 0.72, and anything outside 0 to 100 is
            // held at the nearer end.
            series[QString::fromStdString(key)].push_back(
                TrendSegment{std::clamp(value.get<double>() / 100.0, 0.0, 1.0), coverage, t});
        }
        // Frames with their own "cov" move the previous time forward too, as the next frame may
        // need it for its estimate.
        previous = t;
    }
    return series;
}

QString snapshotTitle(const std::optional<HealthObservation> &o)
{
    if (!o) return QStringLiteral("Check-in");
    // The viewer's clock, as the lists that open this page show the check-in.
    return fmtDayShort(o->reportedAt, std::nullopt) + QStringLiteral(" · ") + fmtClock12(o->reportedAt);
}

QString recommendationEyebrow(const std::optional<QString> &status)
{
    // An empty status compares unequal to both strings and so ends at the last text, as does an
    // unknown status.
    if (status == QStringLiteral("completed")) return QStringLiteral("Reset completed");
    if (status == QStringLiteral("dismissed")) return QStringLiteral("Saved for later");
    return QStringLiteral("A moment before what’s next");
}

// Hands out a reference to one function-local object, so assigning through it changes the download
// for pages that fetch afterwards.
LogSnapshotPageState::DownloadOne &LogSnapshotPageState::downloadOne()
{
    static DownloadOne download = [](std::int64_t id) -> QCoro::Task<bool> {
        try {
            co_return co_await VoiceDownloadEngine::instance().downloadOne(id);
        } catch (const std::exception &e) {
            // Turning the exception into false lets _fetchOffloadedClip carry on and clear its
            // fetching flag.
            logWarning("☁️", "snapshot", QStringLiteral("clip download for check-in %1 failed: %2").arg(id).arg(QString::fromUtf8(e.what())));
            co_return false;
        }
    };
    return download;
}

// The service is built from _repository, so _repository has to stay declared before
// _snapshotService.
LogSnapshotPageState::LogSnapshotPageState(QObject *parent)
    : QObject(parent), _snapshotService(_repository)
{
}

LogSnapshotPageState::~LogSnapshotPageState() = default;

void LogSnapshotPageState::componentComplete()
{
    // Guards against a second load if the method is called again.
    if (_started) return;
    _started = true;
    spawn(_load(), "snapshot-load");
}

// The id has to be set before componentComplete starts _load, which takes it once; a later change
// emits changed() but does not load again.
void LogSnapshotPageState::setObservationId(qint64 id)
{
    if (id == _observationId) return;
    _observationId = id;
    Q_EMIT changed();
}

QCoro::Task<> LogSnapshotPageState::_load()
{
    // The page can be destroyed during any of the awaits below. Until the check of self, the
    // coroutine therefore works on local copies and writes no member.
    QPointer<LogSnapshotPageState> self(this);
    const std::int64_t id = _observationId;
    HealthItemsRepository repository = _repository;
    const LogMarkerSnapshotService service = _snapshotService;

    const std::optional<HealthObservation> observation = co_await repository.fetchObservationById(id);
    const std::vector<Json> frames = co_await repository.getObservationFrames(id);
    const std::optional<LogMarkerSnapshot> snapshot = co_await service.read(id, frames);
    const std::optional<Json> qualification = co_await repository.getInterventionQualification(id);
    const std::optional<QString> status = co_await repository.getInterventionActionStatus(id);
    bool clipAvailable = false;
    if (observation && observation->voiceClipPath && !observation->voiceClipPath->isEmpty())
        clipAvailable = (co_await resolveLocalClipPath(*observation->voiceClipPath)).has_value();
    bool downloadDue = false;
    // Asked only when the check-in exists and its clip did not resolve locally, so a download is
    // never started for a clip already here.
    if (!clipAvailable && observation) downloadDue = (co_await repository.offloadedVoiceClip(id)).has_value();
    if (!self) co_return;

    _observation = observation;
    _snapshot = snapshot;
    _recommendation = observation ? recommendationFor(qualification, atCapture(observation->reportedAt, observation->utcOffsetMinutes))
                                  : std::nullopt;
    _actionStatus = status;
    _series = frameSeriesFrom(frames);
    // Each marker's points are put behind a shared pointer once, so gauges() can pass them to QML
    // on every read without copying the vector.
    _sharedSeries.clear();
    for (const auto &[key, points] : _series) _sharedSeries[key] = std::make_shared<const std::vector<TrendSegment>>(points);
    _sessionLengthMs = 0;
    // The length is the last frame's "t"; with no frames or no numeric time it stays 0.
    if (!frames.empty() && frames.back().is_object()) {
        const auto t = frames.back().find("t");
        if (t != frames.back().end() && t->is_number()) _sessionLengthMs = static_cast<std::int64_t>(t->get<double>());
    }
    _ratings = observation ? observation->markerRatings : QMap<QString, int>{};
    _clipAvailable = clipAvailable;
    // Set together with _loading, so the first loaded state already reads "fetching" instead of
    // passing through "unavailable".
    _fetchingClip = downloadDue;
    _loading = false;
    Q_EMIT changed();
    if (downloadDue) spawn(_fetchOffloadedClip(id), "snapshot-download");
}

QCoro::Task<> LogSnapshotPageState::_fetchOffloadedClip(std::int64_t id)
{
    QPointer<LogSnapshotPageState> self(this);
    HealthItemsRepository repository = _repository;
    // A copy keeps the callable alive during the await even if the process-wide one is replaced
    // meanwhile.
    const DownloadOne download = downloadOne();
    const bool ok = co_await download(id);
    std::optional<HealthObservation> reread;
    bool available = false;
    if (ok) {
        // The check-in is read again after the download, and the path it now holds must resolve
        // before the clip counts as available; a true result alone is not enough.
        reread = co_await repository.fetchObservationById(id);
        if (reread && reread->voiceClipPath && !reread->voiceClipPath->isEmpty())
            available = (co_await resolveLocalClipPath(*reread->voiceClipPath)).has_value();
    }
    if (!self) co_return;
    // If the row could not be found again, the check-in already shown stays.
    if (reread) _observation = reread;
    _clipAvailable = available;
    _fetchingClip = false;
    Q_EMIT changed();
}

// The order matters: a running download wins over the check of the stored path, and "unavailable"
// is left for a path that neither resolved nor is being fetched.
QString LogSnapshotPageState::clipRow() const
{
    if (_clipAvailable) return QStringLiteral("player");
    if (_fetchingClip) return QStringLiteral("fetching");
    if (!_observation || !_observation->voiceClipPath || _observation->voiceClipPath->isEmpty()) return QStringLiteral("none");
    return QStringLiteral("unavailable");
}

QString LogSnapshotPageState::clipPath() const
{
    return _observation && _observation->voiceClipPath ? *_observation->voiceClipPath : QString();
}

QVariant LogSnapshotPageState::gaugeClipPath() const
{
    return _clipAvailable ? QVariant(clipPath()) : QVariant();
}

// The answer lives among the marker ratings under a reserved key. No entry gives a null variant,
// which keeps "not answered" apart from the answer 0.
QVariant LogSnapshotPageState::sessionFit() const
{
    const auto it = _ratings.constFind(kSessionFit);
    return it == _ratings.constEnd() ? QVariant() : QVariant(*it);
}

QVariantList LogSnapshotPageState::gauges() const
{
    QVariantList out;
    if (!_snapshot) return out;
    for (const MarkerGaugeData &g : _snapshot->gauges) {
        const QString key = QString::fromStdString(g.key);
        // A gauge without points in the frames still gets a valid, empty series, so the reader
        // never receives a null pointer.
        const auto series = _sharedSeries.find(key);
        out.push_back(QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("name"), QString::fromStdString(g.name)},
            {QStringLiteral("value"), g.value},
            {QStringLiteral("band"), g.band ? QVariant(QString::fromStdString(*g.band)) : QVariant()},
            {QStringLiteral("segments"),
             QVariant::fromValue(series != _sharedSeries.end() ? series->second
                                                               : std::make_shared<const std::vector<TrendSegment>>())},
        });
    }
    return out;
}

// The loader looks up the check-in when it is called, not when it is made. That lets the property
// be CONSTANT although it may be read before the load ends; with the page gone or no check-in it
// yields an empty list.
QVariant LogSnapshotPageState::driversLoader() const
{
    const LogMarkerSnapshotService service = _snapshotService;
    QPointer<const LogSnapshotPageState> self(this);
    DriversLoader loader = [service, self](std::string key) -> QCoro::Task<std::vector<std::string>> {
        if (!self || !self->_observation) return []() -> QCoro::Task<std::vector<std::string>> { co_return {}; }();
        return service.driversFor(std::move(key), self->_observation->id);
    };
    return QVariant::fromValue(loader);
}

void LogSnapshotPageState::selfReport(int value)
{
    if (!_observation) return;
    // With 1 stored, another 1 empties the answer, which removes the key and passes an empty
    // rating to the repository; -1 would replace the 1. The page changes at once, without waiting
    // for the write.
    std::optional<int> answer = value;
    const auto it = _ratings.constFind(kSessionFit);
    if (it != _ratings.constEnd() && *it == value) answer.reset();
    QMap<QString, int> ratings = _ratings;
    if (answer) ratings.insert(kSessionFit, *answer);
    else ratings.remove(kSessionFit);
    _ratings = ratings;
    Q_EMIT changed();
    spawn(HealthItemsRepository(_repository).setMarkerRating(_observation->id, answer), "snapshot-rating");
}

void LogSnapshotPageState::setInterventionStatus(const QString &status)
{
    spawn(_setInterventionStatus(status), "snapshot-status");
}

// The status is taken by value because the coroutine can outlive the caller's string. It is shown
// only after the repository call has finished, so a throwing write leaves the old status on the
// page.
QCoro::Task<> LogSnapshotPageState::_setInterventionStatus(QString status)
{
    QPointer<LogSnapshotPageState> self(this);
    HealthItemsRepository repository = _repository;
    co_await repository.setInterventionActionStatus(_observationId, status);
    if (!self) co_return;
    _actionStatus = status;
    Q_EMIT changed();
}

void LogSnapshotPageState::openRecommendedReset()
{
    spawn(_openRecommendedReset(), "snapshot-reset");
}

// Ends quietly at the first thing lacking: a recommendation, an exercise id, a known and available
// exercise, or a page for it.
QCoro::Task<> LogSnapshotPageState::_openRecommendedReset()
{
    if (!_recommendation) co_return;
    const std::optional<QString> exerciseId = _recommendation->resetExerciseId();
    if (!exerciseId) co_return;
    const std::optional<ResetExercise> exercise = resetById(*exerciseId);
    if (!exercise || !exercise->available) co_return;
    const QString page = exercise->grounding ? QStringLiteral("ResetGroundingPage") : QStringLiteral("ResetPlayerPage");
    if (Navigator::pageUrl(page).isEmpty()) {
        logInfo("🧘", "snapshot", QStringLiteral("no reset page yet for %1").arg(*exerciseId));
        co_return;
    }
    QPointer<LogSnapshotPageState> self(this);
    const QVariant handoff = co_await Navigator::instance().push(page, {{QStringLiteral("exerciseId"), *exerciseId}});
    // Only a non-null result from the pushed page marks the reset as completed; without one the
    // action status stays as it was.
    if (!self || handoff.isNull() || !handoff.isValid()) co_return;
    co_await _setInterventionStatus(QStringLiteral("completed"));
}
