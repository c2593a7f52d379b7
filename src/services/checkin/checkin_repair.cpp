// SPDX-License-Identifier: MIT
#include "services/checkin/checkin_repair.h"

#include "services/sync/sync_state.h"
#include "services/voice/voice_signal_pipeline.h"
#include "utils/async/async.h"
#include "utils/files/clip_location.h"
#include "utils/diagnostics/log.h"

namespace {
// Takes the check-ins the repository reports as incomplete one at a time: finds the clip, analyses
// it, stores the outcome and logs it, while a report counts the results. Lookup, analysis and the
// done flag are callables in the deps struct, and fillDefaults() supplies the ones left empty
// before the first is called. The flag is read first and written last, so a run that ends in an
// exception is repeated.
const QString kRepairDone = QStringLiteral("checkin_repair_done");

// Each callable is tested on its own, so a caller can replace one and keep the defaults for the
// others.
void fillDefaults(CheckInRepairDeps &deps)
{
    if (!deps.resolveClip) deps.resolveClip = [](QString stored) { return resolveLocalClipPath(std::move(stored)); };
    if (!deps.analyze) deps.analyze = [](QString path) { return analyzeWavClip(std::move(path), 0); };
    if (!deps.isDone) {
        // Anything but the text "1" counts as not done.
        deps.isDone = []() -> QCoro::Task<bool> { co_return co_await SyncState::setting(kRepairDone) == QStringLiteral("1"); };
    }
    if (!deps.markDone) deps.markDone = []() { return SyncState::setSetting(kRepairDone, QStringLiteral("1")); };
}

QString describe(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}
} // namespace

QCoro::Task<CheckInRepairReport> repairIncompleteCheckIns(CheckInRepairDeps deps)
{
    fillDefaults(deps);
    CheckInRepairReport report;
    if (co_await deps.isDone()) co_return report;
    report.ran = true;
    HealthItemsRepository repository = deps.repository;
    const std::vector<IncompleteCheckIn> rows = co_await repository.fetchIncompleteCheckIns();
    report.found = static_cast<int>(rows.size());
    for (const IncompleteCheckIn &row : rows) {
        // Stays empty when there is no clip, the file is gone, or the analysis fails or gives
        // nothing; the row is completed all the same.
        std::optional<VoiceSignals> signals;
        QString features;
        if (!row.clipPath || row.clipPath->isEmpty()) {
            features = QStringLiteral("it has no clip to take its features from");
        } else if (const auto local = co_await deps.resolveClip(*row.clipPath); !local) {
            features = QStringLiteral("its clip is gone, so it keeps no features");
        } else {
            // A failed analysis costs only the features: the error becomes part of the log line
            // and the row still goes on to completeCheckIn().
            try {
                signals = co_await deps.analyze(*local);
                features = signals ? QStringLiteral("features restored from its clip") : QStringLiteral("its clip gives no features");
            } catch (...) {
                features = QStringLiteral("its clip could not be analysed (%1)").arg(describe(std::current_exception()));
            }
        }
        try {
            co_await repository.completeCheckIn(row.id, signals);
        } catch (...) {
            logWarning("⚠️", "checkin", QStringLiteral("check-in %1, left incomplete by an interrupted save, could not be completed: %2").arg(row.id).arg(describe(std::current_exception())));
            continue;
        }
        // Counted only after the row was stored, as the handler above skips to the next one. With
        // two rows stored, one analysed and already queued, the other without a clip and not
        // queued, the report ends with found 2, featuresRestored 1, queued 1.
        if (signals) ++report.featuresRestored;
        if (!row.queued) ++report.queued;
        logWarning("🩹", "checkin", QStringLiteral("check-in %1 has no features, frames or qualification (as an interrupted save of "
                                                   "an earlier version leaves it): %2; %3; session frames cannot be recovered, so it "
                                                   "stays without an intervention qualification")
                                        .arg(row.id)
                                        .arg(features, row.queued ? QStringLiteral("queued for sync again") : QStringLiteral("put back into the sync outbox it was missing from")));
    }
    if (report.found > 0)
        logInfo("🩹", "checkin", QStringLiteral("%1 check-in(s) without features, frames or qualification: features restored for %2, "
                                                "%3 put back into the sync outbox")
                                     .arg(report.found)
                                     .arg(report.featuresRestored)
                                     .arg(report.queued));
    // Reached with no rows found as well, so a database with nothing to repair is not searched at
    // later starts.
    co_await deps.markDone();
    co_return report;
}
