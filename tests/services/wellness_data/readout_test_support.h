// SPDX-License-Identifier: MIT
// A small store of check-ins written through the repository (check-in, feature row, frames) for
// the read-out and trend services, with the clock pinned at each check-in's capture time.
#pragma once

#include "data/health_items_repository.h"
#include "data/repository_test_support.h"
#include "utils/text/json.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

class ReadoutStoreTest : public RepositoryTest
{
protected:
    // Stores a check-in captured at `at` (UTC text) with a feature row holding `features`
    // (voice_signals column → number) and, when given, the frames JSON text. Leaves the clock at `at`.
    std::int64_t givenCheckIn(const char *at, const Json &features, std::optional<std::string> frames = std::nullopt);
    // A check-in without a feature row.
    std::int64_t givenBareCheckIn(const char *at, std::optional<std::string> frames = std::nullopt);

    HealthItemsRepository repository;
};
