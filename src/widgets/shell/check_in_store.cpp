// SPDX-License-Identifier: MIT
#include "widgets/shell/check_in_store.h"

namespace {
class RepositoryCheckInStore : public CheckInStore
{
public:
    explicit RepositoryCheckInStore(HealthItemsRepository repository) : _repo(repository) {}

    QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots() override
    {
        co_return co_await _repo.fetchRecentFeatureSnapshots();
    }
    QCoro::Task<std::int64_t> insertRawObservation(QString transcript, std::optional<QString> clipPath) override
    {
        co_return co_await _repo.insertRawObservation(std::move(transcript), std::move(clipPath));
    }
    QCoro::Task<> applyVoiceSignals(VoiceSignals signals) override { co_await _repo.applyVoiceSignals(std::move(signals)); }
    QCoro::Task<> setObservationFrames(std::int64_t id, QString framesJson) override
    {
        co_await _repo.setObservationFrames(id, std::move(framesJson));
    }
    QCoro::Task<std::vector<Json>> fetchPreviousInterventionQualifications(std::int64_t id) override
    {
        co_return co_await _repo.fetchPreviousInterventionQualifications(id);
    }
    QCoro::Task<> setInterventionQualification(std::int64_t id, Json qualification) override
    {
        co_await _repo.setInterventionQualification(id, std::move(qualification));
    }

private:
    HealthItemsRepository _repo;
};
} // namespace

std::shared_ptr<CheckInStore> CheckInStore::over(HealthItemsRepository repository)
{
    return std::make_shared<RepositoryCheckInStore>(repository);
}
