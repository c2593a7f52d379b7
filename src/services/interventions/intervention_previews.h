// SPDX-License-Identifier: MIT
// What a check-in card shows of interventions: its length, its suggestion and whether the user
// acted on it.
#pragma once

#include "data/health_items_repository.h"
#include "models/health_observation.h"
#include "services/interventions/intervention_recommendation.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct InterventionPreview {
    std::int64_t durationMs = 0; // largest frame "t"; 0 without frames
    std::optional<InterventionRecommendation> recommendation;
    std::optional<QString> actionStatus; // "completed", "dismissed" or none

    bool operator==(const InterventionPreview &) const = default;
};

// Check-in id → preview, in the order the check-ins were given.
using InterventionPreviewMap = std::vector<std::pair<std::int64_t, InterventionPreview>>;

// Reads each check-in's frames, qualification and action status (the frames decoded on the
// compute lane: a long list's are large); the suggestion is chosen at the capture's wall-clock
// time (`atCapture`). A database error fails the whole load.
QCoro::Task<InterventionPreviewMap> loadInterventionPreviews(HealthItemsRepository repository,
                                                             std::vector<HealthObservation> observations);
