// SPDX-License-Identifier: MIT
// ObservationsRepository: check-ins an interrupted save of an older build left incomplete.
#include "data/health_items_repository.h"

#include "data/health_items_repository_internal.h"
#include "data/owner_scope.h"
#include "data/sync_outbox.h"
#include "models/json_values.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

using namespace repository_detail;

// Finds the owner's check-ins that have neither frames, qualification nor voice signals, oldest
// first, and completes one at a time. The list also tells whether a check-in's uuid is already in
// the sync outbox and where its clip is. completeCheckIn stores the signals, if given, and queues
// the check-in in one transaction.
QCoro::Task<std::vector<IncompleteCheckIn>> HealthItemsRepository::fetchIncompleteCheckIns()
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement query = owner.prepare(
        "SELECT ho.id, ho.uuid, ho.voice_clip_path, "
        "EXISTS (SELECT 1 FROM sync_outbox so WHERE so.uuid = ho.uuid) AS queued "
        "FROM health_observations ho WHERE ho.owner_id = ? AND ho.frames IS NULL "
        "AND ho.intervention_qualification IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM voice_signals vs WHERE vs.observation_id = ho.id) "
        "ORDER BY ho.reported_at ASC, ho.id ASC",
        owner.ownerId);
    std::vector<IncompleteCheckIn> rows;
    while (query.executeStep()) {
        const Json row = readRow(query);
        IncompleteCheckIn checkIn;
        checkIn.id = jsonInteger(jsonField(row, "id")).value_or(0);
        checkIn.uuid = jsonText(jsonField(row, "uuid")).value_or(QString());
        checkIn.clipPath = jsonText(jsonField(row, "voice_clip_path"));
        checkIn.queued = jsonInteger(jsonField(row, "queued")).value_or(0) != 0;
        rows.push_back(std::move(checkIn));
    }
    co_return rows;
}

QCoro::Task<> HealthItemsRepository::completeCheckIn(std::int64_t id, std::optional<VoiceSignals> signals)
{
    const OwnerScope owner = co_await openOwnerScope();
    const std::optional<Json> uuid = owner.checkInColumn(id, "uuid");
    // Without a uuid value there is nothing to complete, so nothing is written or queued.
    if (!uuid) co_return;
    SQLite::Database &db = *owner.db;
    // Rolls back on destruction unless commit() was reached, so an exception from either write
    // leaves neither behind. No wait may be added before the commit, as other coroutines share
    // this connection.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (signals) {
        signals->observationId = id;
        writeVoiceSignalsRow(db, *signals);
    }
    SyncOutbox::enqueueOn(db, jsonText(*uuid).value_or(QString()), SyncOp::upsert);
    transaction.commit();
}
