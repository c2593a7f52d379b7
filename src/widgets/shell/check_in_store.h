// SPDX-License-Identifier: MIT
// The repository calls a check-in overlay makes, behind one interface so that tests can record
// their order. `over(repository)` forwards to `HealthItemsRepository`.
#pragma once

#include "data/health_items_repository.h"

#include <memory>

class CheckInStore
{
public:
    virtual ~CheckInStore() = default;
    virtual QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots() = 0;
    virtual QCoro::Task<std::int64_t> insertRawObservation(QString transcript, std::optional<QString> clipPath) = 0;
    virtual QCoro::Task<> applyVoiceSignals(VoiceSignals signals) = 0;
    virtual QCoro::Task<> setObservationFrames(std::int64_t id, QString framesJson) = 0;
    virtual QCoro::Task<std::vector<Json>> fetchPreviousInterventionQualifications(std::int64_t id) = 0;
    virtual QCoro::Task<> setInterventionQualification(std::int64_t id, Json qualification) = 0;

    static std::shared_ptr<CheckInStore> over(HealthItemsRepository repository);
};
