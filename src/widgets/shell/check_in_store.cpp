// SPDX-License-Identifier: MIT
#include "widgets/shell/check_in_store.h"

namespace {
// Forwards the snapshot read to a repository held by value; the factory returns it as a shared
// pointer to the interface, so callers do not depend on this class.
class RepositoryCheckInStore : public CheckInStore
{
public:
    explicit RepositoryCheckInStore(HealthItemsRepository repository) : _repo(repository) {}

    QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots() override
    {
        co_return co_await _repo.fetchRecentFeatureSnapshots();
    }

private:
    HealthItemsRepository _repo;
};
} // namespace

std::shared_ptr<CheckInStore> CheckInStore::over(HealthItemsRepository repository)
{
    return std::make_shared<RepositoryCheckInStore>(repository);
}
