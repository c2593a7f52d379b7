// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_backfill_service.h"

#include "services/interventions/intervention_qualification.h"

#include <QCoroTimer>

using namespace std::chrono_literals;

namespace {
QCoro::Task<std::int64_t> backfill(HealthItemsRepository repository)
{
    const std::vector<SessionQualificationInput> inputs = co_await repository.fetchRecentUnqualifiedSessionInputs();
    std::int64_t count = 0;
    for (const SessionQualificationInput &input : inputs) {
        const std::vector<Json> previous = co_await repository.fetchPreviousInterventionQualifications(input.id);
        co_await repository.setInterventionQualification(input.id, qualifyIntervention(input.durationMs, input.frames, previous));
        ++count;
        // Each write waits for the disk: one a turn of the loop, so a restored history's 15
        // days never hold the window at start-up.
        co_await QCoro::sleepFor(0ms);
    }
    co_return count;
}
} // namespace

InterventionBackfillService::InterventionBackfillService(HealthItemsRepository repository) : _repository(repository) {}

QCoro::Task<std::int64_t> InterventionBackfillService::run()
{
    return backfill(_repository);
}
