// SPDX-License-Identifier: MIT
// InterventionRepository: the post-check-in qualification and what the user did with the
// recommended reset. Local only: nothing here is queued for sync.
#include "data/health_items_repository.h"

#include "data/app_database.h"
#include "data/health_items_repository_internal.h"
#include "data/owner_scope.h"
#include "data/sql_row.h"
#include "data/stored_frames.h"
#include "utils/text/time.h"
#include "models/json_values.h"
#include "data/owner_profile_service.h"

#include <QTimeZone>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace repository_detail;

// Keeps a check-in's qualification and action status in columns of its health_observations row,
// and reads them back for one check-in, for earlier ones of the same day, or for a list of ids.
// Qualifications are written as JSON text and read through _decodeIntervention, which turns null,
// empty, unparsable or non-object values into no value. The two repository_detail functions take a
// scope that is already open, so saveCheckIn can run them inside its transaction, while the
// repository methods open a scope themselves or leave that to readCheckInsById.
std::optional<Json> HealthItemsRepository::_decodeIntervention(const Json &value)
{
    if (!value.is_string() || value.get_ref<const std::string &>().empty()) return std::nullopt;
    auto decoded = parseJson(value.get_ref<const std::string &>());
    if (!decoded || !decoded->is_object()) return std::nullopt;
    return decoded;
}

// An id that does not exist or belongs to another owner matches no row, and the call ends without
// an error.
void repository_detail::writeInterventionQualification(const OwnerScope &owner, std::int64_t id, const Json &qualification)
{
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET intervention_qualification = ? WHERE id = ? AND owner_id = ?",
        encodeJson(qualification), id, owner.ownerId);
    update.exec();
}

QCoro::Task<> HealthItemsRepository::setInterventionQualification(std::int64_t id, Json qualification)
{
    const OwnerScope owner = co_await openOwnerScope();
    writeInterventionQualification(owner, id, qualification);
}

// No value comes back both when the column lookup yields nothing and when the stored text does not
// decode; callers cannot tell the two apart.
QCoro::Task<std::optional<Json>> HealthItemsRepository::getInterventionQualification(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();
    const std::optional<Json> stored = owner.checkInColumn(id, "intervention_qualification");
    co_return stored ? _decodeIntervention(*stored) : std::nullopt;
}

// Finds the day of check-in `id`, then returns at most two qualifications of that day from rows
// with a smaller id, newest first. An unknown id or an unreadable reported_at gives an empty list.
std::vector<Json> repository_detail::previousInterventionQualifications(const OwnerScope &owner, std::int64_t id)
{
    SQLite::Statement lookup = owner.prepare(
        "SELECT reported_at, utc_offset_minutes FROM health_observations WHERE id = ? AND owner_id = ? LIMIT 1",
        id, owner.ownerId);
    if (!lookup.executeStep()) return {};
    const Json row = readRow(lookup);
    lookup.reset();
    const auto reportedText = jsonText(jsonField(row, "reported_at"));
    const auto reportedAt = reportedText ? parseIsoDateTime(*reportedText) : std::nullopt;
    if (!reportedAt) return {};

    // The capture day in the capture's own offset, so travel does not move a check-in's day.
    const QDateTime utc = reportedAt->toUTC();
    // Rows without a stored offset fall back to the device's own offset for that moment.
    const std::int64_t offsetMinutes =
        jsonInteger(jsonField(row, "utc_offset_minutes")).value_or(localUtcOffsetMinutes(utc));
    // With an offset of -300, 03:30 UTC on the 2nd becomes 22:30 on the 1st, so the window runs
    // from 05:00 UTC on the 1st up to, but not including, 05:00 UTC on the 2nd.
    const QDate captureDate = utc.addSecs(offsetMinutes * 60).date();
    const QDateTime dayStart = QDateTime(captureDate, QTime(0, 0), QTimeZone::utc()).addSecs(-offsetMinutes * 60);
    const QDateTime dayEnd = dayStart.addSecs(24 * 3600);

    // The limit counts stored rows before they are decoded, so a text that does not decode uses up
    // one of the two places.
    SQLite::Statement query = owner.prepare(
        "SELECT intervention_qualification FROM health_observations "
        "WHERE owner_id = ? AND id < ? AND reported_at >= ? AND reported_at < ? "
        "AND intervention_qualification IS NOT NULL ORDER BY reported_at DESC LIMIT 2",
        owner.ownerId, id, formatUtc(dayStart), formatUtc(dayEnd));
    std::vector<Json> qualifications;
    while (query.executeStep())
        if (auto decoded = HealthItemsRepository::_decodeIntervention(readRow(query)["intervention_qualification"]))
            qualifications.push_back(std::move(*decoded));
    return qualifications;
}

QCoro::Task<std::vector<Json>> HealthItemsRepository::fetchPreviousInterventionQualifications(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();
    co_return previousInterventionQualifications(owner, id);
}

// Status and time change in one statement, so the time belongs to the latest status; a repeated
// call replaces both.
QCoro::Task<> HealthItemsRepository::setInterventionActionStatus(std::int64_t id, QString status)
{
    const OwnerScope owner = co_await openOwnerScope();
    SQLite::Statement update = owner.prepare(
        "UPDATE health_observations SET intervention_action_status = ?, intervention_action_at = ? "
        "WHERE id = ? AND owner_id = ?",
        status, nowUtcText(), id, owner.ownerId);
    update.exec();
}

QCoro::Task<std::optional<QString>> HealthItemsRepository::getInterventionActionStatus(std::int64_t id)
{
    const OwnerScope owner = co_await openOwnerScope();
    const std::optional<Json> stored = owner.checkInColumn(id, "intervention_action_status");
    co_return stored ? jsonText(*stored) : std::nullopt;
}

// Rows come back in id order, not in the order of `ids`, with repeated ids read once. Frames are
// handed over as stored, without decoding.
QCoro::Task<std::vector<InterventionPreviewRow>> HealthItemsRepository::fetchInterventionPreviewRows(std::vector<std::int64_t> ids)
{
    std::vector<InterventionPreviewRow> rows;
    co_await readCheckInsById(std::move(ids),
                              "SELECT id, frames, intervention_qualification, intervention_action_status FROM health_observations",
                              [&rows](SQLite::Statement &query) {
                                  Json row = readRow(query);
                                  rows.push_back({row["id"].get<std::int64_t>(), std::move(row["frames"]),
                                                  _decodeIntervention(row["intervention_qualification"]),
                                                  jsonText(row["intervention_action_status"])});
                              });
    co_return rows;
}

// Collects the check-ins of the last 15 days that have frames but no qualification, oldest first,
// and skips those whose frames do not decode.
QCoro::Task<std::vector<SessionQualificationInput>> HealthItemsRepository::fetchRecentUnqualifiedSessionInputs()
{
    const OwnerScope owner = co_await openOwnerScope();
    const QString cutoff = formatUtc(Clock::now().toUTC().addDays(-15));
    SQLite::Statement query = owner.prepare(
        "SELECT id, frames FROM health_observations WHERE owner_id = ? AND reported_at >= ? "
        "AND frames IS NOT NULL AND intervention_qualification IS NULL ORDER BY reported_at ASC",
        owner.ownerId, cutoff);
    std::vector<SessionQualificationInput> inputs;
    while (query.executeStep()) {
        const Json row = readRow(query);
        auto frames = decodeStoredFrames(jsonField(row, "frames"));
        if (!frames) continue;
        // Measured before the frames are moved into the result, which leaves `frames` unusable.
        const std::int64_t durationMs = sessionDurationMs(*frames);
        inputs.push_back(SessionQualificationInput{*jsonInteger(jsonField(row, "id")), std::move(*frames), durationMs});
    }
    co_return inputs;
}
