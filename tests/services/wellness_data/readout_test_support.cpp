// SPDX-License-Identifier: MIT
#include "services/wellness_data/readout_test_support.h"

#include "models/voice_signals.h"

namespace {
// Both helpers pin the clock before they save, so the check-in is stamped with the given time, and
// both return the id the repository hands back. Without frames, framesJson keeps its default.
CheckInRows rowsWithFrames(const std::optional<std::string> &frames)
{
    CheckInRows rows;
    if (frames) rows.framesJson = QString::fromStdString(*frames);
    return rows;
}
} // namespace

std::int64_t ReadoutStoreTest::givenBareCheckIn(const char *at, std::optional<std::string> frames)
{
    givenNow(at);
    return runTask(repository.saveCheckIn(rowsWithFrames(frames))).id;
}

std::int64_t ReadoutStoreTest::givenCheckIn(const char *at, const Json &features, std::optional<std::string> frames)
{
    givenNow(at);
    Json row = {{"observation_id", 0}, {"duration_ms", 30000}, {"word_count", 0}, {"speech_ms", 25000}};
    // A key in features replaces the default above or adds a column, so a test can override
    // word_count too.
    for (const auto &[key, value] : features.items()) row[key] = value;
    CheckInRows rows = rowsWithFrames(frames);
    rows.signals = VoiceSignals::fromMap(row);
    return runTask(repository.saveCheckIn(std::move(rows))).id;
}
