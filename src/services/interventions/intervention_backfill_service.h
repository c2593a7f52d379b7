// SPDX-License-Identifier: MIT
// Qualifies the recent check-ins that have frames but no intervention qualification (rows
// restored from the cloud arrive without one). Run once per start of the main shell.
#pragma once

#include "data/health_items_repository.h"

#include <QCoroTask>
#include <cstdint>

class InterventionBackfillService
{
public:
    explicit InterventionBackfillService(HealthItemsRepository repository = {});

    // Strictly one check-in at a time, oldest first, so a check-in qualified earlier in the run
    // is the previous qualification of the later ones of its day. Gives the number stored; the
    // first error ends the run (what was stored stays; the rest waits for the next start).
    // The service may be destroyed while the run is in flight.
    QCoro::Task<std::int64_t> run();

private:
    HealthItemsRepository _repository;
};
