// SPDX-License-Identifier: MIT
#include "insights/compare/compare_page_state.h"

#include "services/wellness_data/delta_service.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/text/formatting.h"
#include "utils/diagnostics/log.h"
#include "utils/text/time.h"

#include <QPointer>

#include <cstdlib>

namespace {
// Holds the state behind a page that compares two check-ins: the delta on show, the observation on
// each side and the candidates to choose from. Opening publishes the given delta first and then
// reads the candidates one by one; a pick waits for the sheet, recomputes through the stored
// compute function and swaps delta and sides together. The waiting steps are coroutines that can
// outlive the page, so they hold a QPointer and test it after a wait before touching members
// again. QML rereads its properties on changed().
ComparePageState::Compute &computeOverride()
{
    // Built on first use and shared by the whole process, so an override stays in place until it
    // is set to null.
    static ComparePageState::Compute compute;
    return compute;
}
constexpr int kSubtitleUnits = 60;
} // namespace

void ComparePageState::setComputeForTest(Compute compute) { computeOverride() = std::move(compute); }

ComparePageState::ComparePageState(QObject *parent) : QObject(parent)
{
    if (computeOverride()) {
        // Copied once here, so a later override does not reach a page that already exists.
        _compute = computeOverride();
    } else {
        // The lambda captures this local copy rather than the page, so it holds no pointer to an
        // object that may be gone when it runs.
        HealthItemsRepository repository = _repository;
        _compute = [repository](HealthObservation after, HealthObservation before) {
            return DeltaService().computeForPair(repository, std::move(after), std::move(before));
        };
    }
}

void ComparePageState::componentComplete()
{
    // QML calls this after it has assigned the initial properties, so delta and candidateIds are
    // readable by now. A page already filled through start() is left as it is.
    if (!_started) spawn(_open(), "compare-open");
}

QVariantMap ComparePageState::deltaToVariant(const LogDelta &delta)
{
    auto list = [](const std::vector<DimDelta> &deltas) {
        QVariantList out;
        for (const DimDelta &d : deltas)
            out << QVariantMap{{"title", QString::fromStdString(d.title)}, {"delta", d.delta}, {"favourable", d.favourable}};
        return out;
    };
    return {{"beforeId", qint64(delta.beforeId)},
            {"beforeAt", delta.beforeAt.isValid() ? formatUtc(delta.beforeAt) : QString()},
            {"afterId", qint64(delta.afterId)},
            {"afterAt", delta.afterAt.isValid() ? formatUtc(delta.afterAt) : QString()},
            {"moved", list(delta.moved)},
            {"steady", list(delta.steady)}};
}

std::optional<LogDelta> ComparePageState::deltaFromVariant(const QVariantMap &map)
{
    // The flags tell a missing or unreadable id from a real 0, since toLongLong returns 0 for
    // both.
    bool beforeOk = false, afterOk = false;
    const qint64 beforeId = map.value("beforeId").toLongLong(&beforeOk);
    const qint64 afterId = map.value("afterId").toLongLong(&afterOk);
    const auto beforeAt = parseUtc(map.value("beforeAt").toString());
    const auto afterAt = parseUtc(map.value("afterAt").toString());
    if (!beforeOk || !afterOk || !beforeAt || !afterAt) return std::nullopt;
    auto list = [](const QVariant &value) {
        std::vector<DimDelta> out;
        for (const QVariant &item : value.toList()) {
            const QVariantMap d = item.toMap();
            // Fields are read leniently, unlike the ids and times: a missing title becomes empty,
            // a missing delta 0 and a missing favourable false.
            out.push_back({d.value("title").toString().toStdString(), d.value("delta").toInt(), d.value("favourable").toBool()});
        }
        return out;
    };
    return LogDelta{beforeId, *beforeAt, afterId, *afterAt, list(map.value("moved")), list(map.value("steady"))};
}

// Shows the given comparison at once, then reads the candidates for the pickers. A failed read
// leaves the comparison on screen; only the pickers stay closed.
QCoro::Task<> ComparePageState::_open()
{
    QPointer<ComparePageState> self(this);
    std::optional<LogDelta> initial = deltaFromVariant(_initialDelta);
    if (!initial) {
        logWarning("⚠️", "compare", "opened without a comparison to show");
        // An empty delta still marks the page as started, so loaded() turns true and the page
        // shows no rows instead of waiting.
        start(LogDelta{}, {});
        co_return;
    }
    // Both inputs are copied into the coroutine, so the loop does not depend on members that may
    // change or vanish during a read.
    HealthItemsRepository repository = _repository;
    const QVariantList ids = _candidateIds;
    // Must be set before start(), whose changed() would otherwise announce the page as loaded
    // while the pickers have no candidates.
    _readingCandidates = true;
    start(*initial, {});
    std::vector<HealthObservation> candidates;
    try {
        for (const QVariant &id : ids) {
            std::optional<HealthObservation> o = co_await repository.fetchObservationById(id.toLongLong());
            if (!self) co_return;
            // An id without an observation is skipped. The rest keep the order of the ids, which
            // the fallback in _startSide relies on.
            if (o) candidates.push_back(std::move(*o));
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        logWarning("⚠️", "compare", QStringLiteral("could not read the check-ins to pick from: %1").arg(QString::fromUtf8(e.what())));
        // A failure part way drops what was already read, so a picker does not offer a partial
        // list.
        candidates.clear();
    }
    // Cleared before the second start(), so that its changed() already reports loaded.
    _readingCandidates = false;
    // Nothing can have been picked meanwhile (no candidates, no picker): the given comparison
    // is still the one to show.
    start(std::move(*initial), std::move(candidates));
}

void ComparePageState::start(LogDelta initial, std::vector<HealthObservation> candidates)
{
    _candidates = std::move(candidates);
    // Both ids are read before the delta is moved below, and changed() comes last so that
    // listeners see the sides, delta and flags in agreement.
    _beforeObs = _startSide(_candidates, initial.beforeId, true);
    _afterObs = _startSide(_candidates, initial.afterId, false);
    _delta = std::move(initial);
    _started = true;
    Q_EMIT changed();
}

std::optional<HealthObservation> ComparePageState::_startSide(const std::vector<HealthObservation> &candidates,
                                                              std::int64_t id, bool before)
{
    for (const HealthObservation &o : candidates)
        if (o.id == id) return o;
    // Guards back() and front(), which are undefined on an empty vector. With candidates 9, 7, 4
    // and an unknown id, before falls back to 4 and after to 9.
    if (candidates.empty()) return std::nullopt;
    return before ? candidates.back() : candidates.front();
}

// The excluded id is the one on the other side, so a pick cannot put the same check-in on both.
std::vector<HealthObservation> ComparePageState::_pickerList(const std::vector<HealthObservation> &candidates,
                                                             std::int64_t excludedId)
{
    std::vector<HealthObservation> out;
    for (const HealthObservation &o : candidates)
        if (o.id != excludedId) out.push_back(o);
    return out;
}

QString ComparePageState::_subtitle(const QString &description)
{
    // Trimming only serves the blank test; the returned text keeps its leading spaces, and they
    // count towards the limit.
    if (description.trimmed().isEmpty()) return {};
    if (description.size() <= kSubtitleUnits) return description;
    // Never cut a surrogate pair in two.
    const qsizetype keep = description.at(kSubtitleUnits - 1).isHighSurrogate() ? kSubtitleUnits - 1 : kSubtitleUnits;
    return description.left(keep) + QStringLiteral("…");
}

QString ComparePageState::_fmtTime(const QDateTime &instant) { return fmtClock12(instant); }

QVariantMap ComparePageState::_rowOf(const DimDelta &d)
{
    // The sign goes into the arrow and the text keeps the size alone: -12 becomes arrow_down with
    // "12%".
    return {{"title", QString::fromStdString(d.title)},
            {"arrow", d.delta > 0 ? QStringLiteral("arrow_up") : QStringLiteral("arrow_down")},
            {"text", QString::number(std::abs(d.delta)) + QStringLiteral("%")},
            {"favourable", d.favourable},
            {"spoken", spokenDelta(d)}};
}

QString ComparePageState::beforeTime() const { return _delta && _delta->beforeAt.isValid() ? _fmtTime(_delta->beforeAt) : QString(); }
QString ComparePageState::afterTime() const { return _delta && _delta->afterAt.isValid() ? _fmtTime(_delta->afterAt) : QString(); }

QVariantList ComparePageState::rows() const
{
    QVariantList out;
    if (!_delta) return out;
    for (const DimDelta &d : _delta->moved) out << _rowOf(d);
    for (const DimDelta &d : _delta->steady) out << _rowOf(d);
    return out;
}

void ComparePageState::pickBefore() { spawn(_pickBefore(), "compare-pick"); }
void ComparePageState::pickAfter() { spawn(_pickAfter(), "compare-pick"); }

QCoro::Task<> ComparePageState::_pickBefore()
{
    // A pick is ignored while a comparison is being recomputed, or while a side is empty because
    // the candidates are not there yet.
    if (_loading || !_beforeObs || !_afterObs) co_return;
    QPointer<ComparePageState> self(this);
    const std::int64_t current = _beforeObs->id;
    std::optional<HealthObservation> chosen =
        co_await _showPicker(current, _afterObs->id, QStringLiteral("Select \"Before\" check-in"));
    // Checked again after the wait: the page may have closed, the sheet may have been dismissed,
    // and choosing the current check-in needs no new comparison.
    if (!self || !chosen || chosen->id == current || !_afterObs) co_return;
    co_await _recompute(*_afterObs, *chosen);
}

QCoro::Task<> ComparePageState::_pickAfter()
{
    if (_loading || !_beforeObs || !_afterObs) co_return;
    QPointer<ComparePageState> self(this);
    const std::int64_t current = _afterObs->id;
    std::optional<HealthObservation> chosen =
        co_await _showPicker(current, _beforeObs->id, QStringLiteral("Select \"After\" check-in"));
    if (!self || !chosen || chosen->id == current || !_beforeObs) co_return;
    // The after side comes first here as in Compute; both are the same type, so swapped arguments
    // would compile and reverse the comparison.
    co_await _recompute(*chosen, *_beforeObs);
}

QVariantMap ComparePageState::_pickerProperties(const std::vector<HealthObservation> &list, std::int64_t selectedId,
                                                const QString &title)
{
    QVariantList tiles;
    for (const HealthObservation &o : list)
        tiles << QVariantMap{{"id", qint64(o.id)},
                             {"time", _fmtTime(o.reportedAt)},
                             {"subtitle", _subtitle(o.description)},
                             {"selected", o.id == selectedId}};
    return {{"title", title}, {"tiles", tiles}};
}

// Builds the same list, selection and title as the real pick, without opening a sheet. With a
// single candidate both sides hold it, each list comes out empty and the result is null.
QVariant ComparePageState::pickerFor(bool before) const
{
    const auto &side = before ? _beforeObs : _afterObs;
    const auto &other = before ? _afterObs : _beforeObs;
    if (!side || !other) return {};
    const std::vector<HealthObservation> list = _pickerList(_candidates, other->id);
    if (list.empty()) return {};
    return _pickerProperties(list, side->id, before ? QStringLiteral("Select \"Before\" check-in") : QStringLiteral("Select \"After\" check-in"));
}

QCoro::Task<std::optional<HealthObservation>> ComparePageState::_showPicker(std::int64_t selectedId,
                                                                            std::int64_t excludedId, QString title)
{
    // This local list outlives the wait, so the answer is looked up among exactly the check-ins
    // the sheet offered.
    const std::vector<HealthObservation> list = _pickerList(_candidates, excludedId);
    if (list.empty()) co_return std::nullopt;
    QPointer<ComparePageState> self(this);
    const QVariant picked = co_await UiPrompts::instance().showSheet(QStringLiteral("LogPickerSheet"),
                                                                     _pickerProperties(list, selectedId, title));
    // No value means that nothing was chosen, and the callers then leave the comparison alone.
    if (!self || !picked.isValid() || picked.isNull()) co_return std::nullopt;
    const std::int64_t id = picked.toLongLong();
    for (const HealthObservation &o : list)
        if (o.id == id) co_return HealthObservation(o);
    co_return std::nullopt;
}

QCoro::Task<> ComparePageState::_recompute(HealthObservation after, HealthObservation before)
{
    QPointer<ComparePageState> self(this);
    // The copy keeps the function and its captures alive through the wait even if the page, and
    // _compute with it, is destroyed.
    Compute compute = _compute;
    // Set and announced before the wait, so the page can show progress and new picks are refused.
    _loading = true;
    Q_EMIT changed();
    std::optional<LogDelta> next;
    try {
        // Passed as copies, because both observations are still needed below as the new sides.
        next = co_await compute(after, before);
    } catch (const std::exception &e) {
        if (!self) co_return;
        logWarning("⚠️", "compare", QStringLiteral("comparison failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // A closed page drops the answer.
    if (!self) co_return;
    // Delta and sides change together or not at all: after an error or an empty answer the old
    // comparison stays whole.
    if (next) {
        _delta = std::move(next);
        _beforeObs = std::move(before);
        _afterObs = std::move(after);
    }
    // Reached after a failure as well, otherwise later picks would stay blocked.
    _loading = false;
    Q_EMIT changed();
}
