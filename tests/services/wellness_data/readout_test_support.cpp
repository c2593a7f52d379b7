// SPDX-License-Identifier: MIT
#include "services/wellness_data/readout_test_support.h"

#include "models/voice_signals.h"

std::int64_t ReadoutStoreTest::givenBareCheckIn(const char *at, std::optional<std::string> frames)
{
    givenNow(at);
    const std::int64_t id = runTask(repository.insertRawObservation(QString(), std::nullopt));
    if (frames) runTask(repository.setObservationFrames(id, QString::fromStdString(*frames)));
    return id;
}

std::int64_t ReadoutStoreTest::givenCheckIn(const char *at, const Json &features, std::optional<std::string> frames)
{
    const std::int64_t id = givenBareCheckIn(at, std::move(frames));
    Json row = {{"observation_id", id}, {"duration_ms", 30000}, {"word_count", 0}, {"speech_ms", 25000}};
    for (const auto &[key, value] : features.items()) row[key] = value;
    runTask(repository.applyVoiceSignals(VoiceSignals::fromMap(row)));
    return id;
}
