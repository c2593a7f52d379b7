// SPDX-License-Identifier: MIT
// A real database file in a private temporary folder for repository tests, with helpers to
// plant rows directly and read them back.
#pragma once

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "utils/text/json.h"
#include "utils/text/time.h"

#include "support/test_env.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Sets the process's local time zone for the life of the object.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *tz);
    ~ScopedTimeZone();

private:
    QByteArray _previous;
    bool _hadPrevious;
};

// A check-in planted with plain SQL; unset fields take the column defaults (or NULL).
struct GivenCheckIn {
    std::string reportedAt = "2026-03-01T12:00:00.000Z";
    std::optional<std::string> ownerId;  // the install's owner when unset
    std::optional<std::string> uuid;
    std::optional<std::string> clipPath;
    std::optional<std::string> clipUploadedAt;
    std::optional<std::string> clipPrunedAt;
    std::optional<std::string> frames;
    std::optional<std::string> markerRatings;
    std::optional<std::string> userNote;
    std::optional<std::int64_t> utcOffsetMinutes;
    std::optional<std::string> qualification;
    std::string description = "";
};

// The store, the owner id and the clock start fresh for every test (support/fresh_services.h).
class RepositoryTest : public ::testing::Test
{
protected:
    SQLite::Database &db();
    QString ownerId();

    std::int64_t givenCheckIn(const GivenCheckIn &row);
    // The full row, or null when it does not exist.
    Json rowOf(std::int64_t id);
    Json voiceSignalsOf(std::int64_t id);
    // Outbox rows as {"uuid", "op", "queued_at"}, ordered by uuid.
    std::vector<Json> outbox();
    std::int64_t countRows(const std::string &table);

    // Pins the clock at a UTC instant text.
    static void givenNow(const char *utcText);
    // Writes a small file under the documents folder and gives its absolute path.
    QString givenClipFile(const QString &name);

    TempAppDirs dirs;
};
