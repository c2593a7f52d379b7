// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_previews.h"

#include "data/stored_frames.h"
#include "utils/async/compute_lane.h"
#include "utils/text/formatting.h"

#include <algorithm>
#include <map>

// Builds one preview for each check-in, in the order given. The rows come from the repository by
// id, their frames go to the compute lane and come back as a duration per id, and the final loop
// joins both to the observations. Values are copied out of a row, so a check-in listed twice gets
// the same preview twice.
QCoro::Task<InterventionPreviewMap> loadInterventionPreviews(HealthItemsRepository repository,
                                                             std::vector<HealthObservation> observations)
{
    std::vector<std::int64_t> ids;
    ids.reserve(observations.size());
    for (const HealthObservation &observation : observations) ids.push_back(observation.id);
    std::vector<InterventionPreviewRow> rows = co_await repository.fetchInterventionPreviewRows(std::move(ids));
    // The frames of a long list are large: decoded (and freed) on the compute lane.
    std::vector<StoredFramesOf> frames;
    frames.reserve(rows.size());
    // Only the frames leave the row; its id, qualification and action status stay behind for the
    // join below.
    for (InterventionPreviewRow &row : rows) frames.push_back({row.id, std::move(row.storedFrames)});
    const std::map<std::int64_t, std::int64_t> durations = co_await ComputeLane::instance().run([frames = std::move(frames)] {
        std::map<std::int64_t, std::int64_t> out;
        for (const StoredFramesOf &row : frames)
            out.emplace(row.id, sessionDurationMs(decodeStoredFrames(row.stored).value_or(std::vector<Json>{})));
        return out;
    });
    InterventionPreviewMap previews;
    previews.reserve(observations.size());
    for (const HealthObservation &observation : observations) {
        // The rows come in id order; a check-in without one reads as having nothing stored.
        auto row = std::lower_bound(rows.begin(), rows.end(), observation.id,
                                    [](const InterventionPreviewRow &r, std::int64_t id) { return r.id < id; });
        // lower_bound gives the first id not below the one sought: with rows 3 and 7, check-in 5
        // lands on 7, whose data must not be shown for it.
        if (row != rows.end() && row->id != observation.id) row = rows.end();
        const auto duration = durations.find(observation.id);
        InterventionPreview preview;
        // A check-in without a row has no entry in the map either and shows 0.
        preview.durationMs = duration == durations.end() ? 0 : duration->second;
        const std::optional<Json> qualification = row == rows.end() ? std::nullopt : row->qualification;
        preview.recommendation = recommendationFor(qualification, atCapture(observation.reportedAt, observation.utcOffsetMinutes));
        if (row != rows.end()) preview.actionStatus = row->actionStatus;
        previews.emplace_back(observation.id, std::move(preview));
    }
    co_return previews;
}
