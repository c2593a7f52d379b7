// SPDX-License-Identifier: MIT
// What a check-in overlay reads of the repository before it records (the feature snapshots of
// its frame baseline), behind one interface so that tests can script it. `over(repository)`
// forwards to `HealthItemsRepository`. The save itself goes through the check-in recorder.
#pragma once

#include "data/health_items_repository.h"

#include <memory>

class CheckInStore
{
public:
    virtual ~CheckInStore() = default;
    virtual QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots() = 0;

    static std::shared_ptr<CheckInStore> over(HealthItemsRepository repository);
};
