// SPDX-License-Identifier: MIT
#include "pages/check_in_list_state.h"

#include "data/log_change_bus.h"
#include "services/clips/voice_clip_playback_controller.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness_data/log_headline_service.h"
#include "ui/navigator.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "widgets/home/log_card_content.h"
#include "widgets/log_note_sheet.h"

#include <QPointer>

namespace {
// Loads check-ins with their chips and previews, builds the cards from them, and runs the card
// actions. Each reload takes the next _generation number and passes it to _load, which gathers
// everything in locals and hands a complete result to _apply. Comparing that number with
// _shownGeneration decides whether a result may replace the list. The actions wait on dialogs,
// pages or the store, check that the list still exists, and finish with a reload.
VoiceClipPlaybackController *g_playbackForTest = nullptr;

VoiceClipPlaybackController &playback()
{
    return g_playbackForTest ? *g_playbackForTest : VoiceClipPlaybackController::instance();
}
} // namespace

CheckInListState::CheckInListState(QObject *parent) : QObject(parent) {}

CheckInListState::~CheckInListState() = default;

void CheckInListState::setPlaybackForTest(VoiceClipPlaybackController *playback)
{
    g_playbackForTest = playback;
}

void CheckInListState::start()
{
    if (_started) return;
    _started = true;
    // Today's delta is read against the cached baseline, which is also renewed after rows came in
    // (a pull, a restore) that no change notice announced: a new one means new readings.
    connect(&BaselineCacheService::instance(), &BaselineCacheService::replaced, this, [this] { spawn(reload(), "checkins"); });
    spawn(reload(), "checkins");
}

QCoro::Task<QVariant> CheckInListState::_readExtra(std::vector<HealthObservation>)
{
    co_return QVariant();
}

QCoro::Task<> CheckInListState::reload()
{
    // Numbered at the start, not the finish, so the numbers tell which load read the store later.
    const quint64 generation = ++_generation;
    co_await _load(generation);
}

QCoro::Task<> CheckInListState::_load(quint64 generation)
{
    QPointer<CheckInListState> self(this);
    Loaded loaded;
    QVariant extra;
    std::exception_ptr error;
    try {
        loaded.observations = co_await _fetch();
        if (!self) co_return;
        std::vector<std::int64_t> ids;
        ids.reserve(loaded.observations.size());
        for (const HealthObservation &o : loaded.observations) ids.push_back(o.id);
        // Started together (tasks run eagerly), awaited in turn; each is awaited even when an
        // earlier one failed, so none is abandoned mid-flight.
        auto chipsTask = LogHeadlineService(_repository).readFor(ids);
        auto previewsTask = loadInterventionPreviews(_repository, loaded.observations);
        auto extraTask = _readExtra(loaded.observations);
        try {
            loaded.chips = co_await std::move(chipsTask);
        } catch (...) {
            error = std::current_exception();
        }
        try {
            loaded.previews = co_await std::move(previewsTask);
        } catch (...) {
            // The first failure is the one logged. A failure in any part drops the whole load, so
            // cards are not shown with half their data.
            if (!error) error = std::current_exception();
        }
        try {
            extra = co_await std::move(extraTask);
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Must come before the error branch and _apply, since both use members.
    if (!self) co_return;
    if (error) {
        logWarning("⚠️", "checkins", QStringLiteral("could not load check-ins: %1").arg(QString::fromStdString(describeError(error))));
        // Only the newest load speaks for the list; an older one still running may yet succeed.
        if (generation != _generation || _shownGeneration != 0) co_return;
        // Reached only by the newest load while nothing is shown. With loads 1 and 2 running, a
        // failure of 1 returns above and a failure of 2 sets the flag; if 1 then succeeds, _apply
        // clears it.
        const bool changed = !_loadFailed;
        _loadFailed = true;
        if (changed) Q_EMIT contentChanged();
        if (_loading) {
            _loading = false;
            Q_EMIT loadingChanged();
        }
        co_return;
    }
    // If load 5 is applied before load 4 finishes, 4 is dropped here; if 4 finishes first it is
    // shown, and 5 then replaces it.
    if (generation <= _shownGeneration) co_return;  // a later load is already on screen
    _apply(generation, std::move(loaded), extra);
}

const std::optional<InterventionPreview> CheckInListState::previewFor(std::int64_t id) const
{
    for (const auto &[key, preview] : _previews) {
        if (key == id) return preview;
    }
    return std::nullopt;
}

void CheckInListState::_apply(quint64 generation, Loaded loaded, const QVariant &extra)
{
    _shownGeneration = generation;
    _loadFailed = false;
    _observations = std::move(loaded.observations);
    _chips = std::move(loaded.chips);
    _previews = std::move(loaded.previews);
    QVariantList cards;
    for (const HealthObservation &o : _observations) {
        const auto chip = _chips.find(o.id);
        // A check-in without chips or a preview still gets its card, with nullopt in their place.
        cards.append(LogCardContent::forCard(o, chip == _chips.end() ? std::nullopt : std::make_optional(chip->second),
                                             previewFor(o.id)));
    }
    _cards = std::move(cards);
    // Runs once observations and cards are in place, because an override may read both, and before
    // contentChanged, so that one signal also covers what the override changed.
    _applyExtra(extra);
    Q_EMIT contentChanged();
    // True only until the first load is applied or fails as the newest; later reloads do not bring
    // the loading state back.
    if (_loading) {
        _loading = false;
        Q_EMIT loadingChanged();
    }
}

std::optional<HealthObservation> CheckInListState::_find(std::int64_t id) const
{
    for (const HealthObservation &o : _observations) {
        if (o.id == id) return o;
    }
    return std::nullopt;
}

QCoro::Task<> CheckInListState::deleteCheckIn(std::int64_t id)
{
    QPointer<CheckInListState> self(this);
    // Copied before the dialog opens, because a reload during the wait can replace the list.
    const std::optional<HealthObservation> observation = _find(id);
    const bool yes = co_await UiPrompts::instance().confirmDialog();
    if (!self || !yes) co_return;
    // A clip that is playing must not outlive its check-in.
    if (observation && observation->voiceClipPath && !observation->voiceClipPath->isEmpty() && playback().currentPath() == observation->voiceClipPath) {
        // Stopped before the delete, and only when the playing path is this check-in's own clip.
        co_await playback().stop();
        if (!self) co_return;
    }
    co_await _repository.deleteObservation(id);
    // The baseline leaves the deleted check-in out too; the lists re-read once it is replaced.
    spawn([]() -> QCoro::Task<> { co_await BaselineCacheService::instance().refresh(); }(), "baseline-refresh");
    // Sent before the check on self, so other listeners hear of the delete even when this list is
    // gone. The baseline refresh above captures nothing of the list for the same reason.
    LogChangeBus::instance().notify();
    if (!self) co_return;
    co_await reload();
}

QCoro::Task<> CheckInListState::addNote(std::int64_t id)
{
    QPointer<CheckInListState> self(this);
    const std::optional<HealthObservation> observation = _find(id);
    // An id not in the loaded list opens no sheet.
    if (!observation) co_return;
    const std::optional<QString> note = co_await LogNoteSheet::show(*observation);
    // No note came back from the sheet, so nothing is stored or announced.
    if (!self || !note) co_return;
    co_await _repository.setObservationNote(id, *note);
    LogChangeBus::instance().notify();
    if (!self) co_return;
    co_await reload();
}

QCoro::Task<> CheckInListState::openSnapshot(std::int64_t id)
{
    QPointer<CheckInListState> self(this);
    co_await Navigator::instance().push(QStringLiteral("LogSnapshotPage"), {{"observationId", qint64(id)}});
    if (!self) co_return;
    // Reloads whatever happened on the snapshot page, as the push returns nothing that is looked
    // at here.
    co_await reload();
}

QCoro::QmlTask CheckInListState::deleteCheckInFromQml(qint64 id)
{
    // The list and id are passed as parameters, not captured: a coroutine keeps its parameters in
    // its frame, while the captures would die with the temporary lambda.
    return [](QPointer<CheckInListState> self, std::int64_t id) -> QCoro::Task<> {
        try {
            if (self) co_await self->deleteCheckIn(id);
        } catch (...) {
            logWarning("⚠️", "checkins", QStringLiteral("could not delete check-in: %1").arg(QString::fromStdString(describeError(std::current_exception()))));
        }
    }(this, id);
}

void CheckInListState::addNoteFromQml(qint64 id)
{
    spawn(addNote(id), "checkins");
}

void CheckInListState::openSnapshotFromQml(qint64 id)
{
    spawn(openSnapshot(id), "checkins");
}
