// SPDX-License-Identifier: MIT
// The behaviour shared by the two lists of check-in cards (the Today list and the archive):
// loading check-ins with their headline chips and intervention previews, and the cards'
// actions (delete after a second confirmation, note, open the snapshot), each ending in a reload.
//
// Loads may overlap (a change notice, a restore, the list's own actions); a load is applied only
// when it started after the one on screen, so an older load finishing last cannot bring back a
// deleted check-in. A failed load is logged and leaves the shown list as it was; when nothing
// could be read yet, the list says so (`loadFailed`) instead of showing an empty day.
#pragma once

#include "data/health_items_repository.h"
#include "models/health_observation.h"
#include "services/interventions/intervention_previews.h"
#include "services/wellness/readouts/log_marker_chip.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <cstdint>
#include <map>
#include <vector>

class VoiceClipPlaybackController;

class CheckInListState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadingChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY contentChanged)
    Q_PROPERTY(int count READ count NOTIFY contentChanged)
    // The newest load failed and no load has been shown: the check-ins could not be read (a
    // damaged or unreadable store), which is not the same as having none.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY contentChanged)

public:
    explicit CheckInListState(QObject *parent = nullptr);
    ~CheckInListState() override;

    bool loading() const { return _loading; }
    bool loaded() const { return !_loading; }
    QVariantList cards() const { return _cards; }
    int count() const { return static_cast<int>(_observations.size()); }
    bool loadFailed() const { return _loadFailed; }
    const std::vector<HealthObservation> &observations() const { return _observations; }
    // Loads started and applied so far (tests).
    quint64 loadsStarted() const { return _generation; }

    void classBegin() override {}
    void componentComplete() override { start(); }
    // The first load, started without waiting (QML does this when the list is created).
    virtual void start();

    // Reads the list afresh; resolves when this load is applied or dropped.
    QCoro::Task<> reload();
    // confirmDialog; on yes: delete, notify the change signal, reload.
    QCoro::Task<> deleteCheckIn(std::int64_t id);
    // The note sheet; on a new text: store it, notify the change signal, reload.
    QCoro::Task<> addNote(std::int64_t id);
    // Pushes the snapshot page and reloads when it closes.
    QCoro::Task<> openSnapshot(std::int64_t id);

    // The card's bar waits for this; a failure is logged, never thrown into QML.
    Q_INVOKABLE QCoro::QmlTask deleteCheckInFromQml(qint64 id);
    Q_INVOKABLE void addNoteFromQml(qint64 id);
    Q_INVOKABLE void openSnapshotFromQml(qint64 id);

    // The player to stop when the deleted check-in's clip is playing; the process-wide one
    // when unset (tests set a fake).
    static void setPlaybackForTest(VoiceClipPlaybackController *playback);

Q_SIGNALS:
    void loadingChanged();
    void contentChanged();

protected:
    struct Loaded {
        std::vector<HealthObservation> observations;
        std::map<std::int64_t, std::vector<LogMarkerChip>> chips;
        InterventionPreviewMap previews;
    };
    virtual QCoro::Task<std::vector<HealthObservation>> _fetch() = 0;
    // A subclass's own read, run beside the chips and previews; its value reaches `_applyExtra`
    // together with the rest of the load it belongs to, once the load's cards are built.
    virtual QCoro::Task<QVariant> _readExtra(std::vector<HealthObservation> observations);
    virtual void _applyExtra(const QVariant &extra) { Q_UNUSED(extra); }
    const std::optional<InterventionPreview> previewFor(std::int64_t id) const;
    const std::map<std::int64_t, std::vector<LogMarkerChip>> &chips() const { return _chips; }

    HealthItemsRepository _repository;

private:
    QCoro::Task<> _load(quint64 generation);
    void _apply(quint64 generation, Loaded loaded, const QVariant &extra);
    std::optional<HealthObservation> _find(std::int64_t id) const;

    std::vector<HealthObservation> _observations;
    std::map<std::int64_t, std::vector<LogMarkerChip>> _chips;
    InterventionPreviewMap _previews;
    QVariantList _cards;
    bool _loading = true;
    bool _loadFailed = false;
    quint64 _generation = 0;       // loads started
    quint64 _shownGeneration = 0;  // the load on screen; 0 before the first is applied
    bool _started = false;
};
