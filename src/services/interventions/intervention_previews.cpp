// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_previews.h"

#include "utils/text/formatting.h"

QCoro::Task<InterventionPreviewMap> loadInterventionPreviews(HealthItemsRepository repository,
                                                             std::vector<HealthObservation> observations)
{
    // One connection serves every read, so they simply run in turn.
    InterventionPreviewMap previews;
    previews.reserve(observations.size());
    for (const HealthObservation &observation : observations) {
        const std::vector<Json> frames = co_await repository.getObservationFrames(observation.id);
        const std::optional<Json> qualification = co_await repository.getInterventionQualification(observation.id);
        const std::optional<QString> status = co_await repository.getInterventionActionStatus(observation.id);
        InterventionPreview preview;
        preview.durationMs = sessionDurationMs(frames);
        preview.recommendation = recommendationFor(qualification, atCapture(observation.reportedAt, observation.utcOffsetMinutes));
        preview.actionStatus = status;
        previews.emplace_back(observation.id, std::move(preview));
    }
    co_return previews;
}
