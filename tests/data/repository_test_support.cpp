// SPDX-License-Identifier: MIT
#include "data/repository_test_support.h"

#include "data/sql_row.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Statement.h>
#include <ctime>

// Plants rows and files for repository tests and reads them back with plain SQL on the connection
// AppDatabase hands out, bypassing the repositories. Asynchronous calls are run to their end
// through runTask, so the helpers are synchronous. The time zone object saves TZ before changing
// it and puts it back when destroyed, so nested ones must end in reverse order.
ScopedTimeZone::ScopedTimeZone(const char *tz)
    : _previous(qgetenv("TZ")), _hadPrevious(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", tz);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An unset TZ and an empty one both read as an empty byte array; the flag tells them apart.
    if (_hadPrevious) {
        qputenv("TZ", _previous);
    } else {
        qunsetenv("TZ");
    }
    // The C library keeps the old zone until tzset() rereads TZ.
    tzset();
}

SQLite::Database &RepositoryTest::db()
{
    return *runTask(AppDatabase::instance().db());
}

QString RepositoryTest::ownerId()
{
    return runTask(OwnerProfileService().ensureOwnerId());
}

std::int64_t RepositoryTest::givenCheckIn(const GivenCheckIn &row)
{
    SQLite::Statement insert(db(), "INSERT INTO health_observations (owner_id, type, description, reported_at, "
                                   "extracted_at, enrichment_status, uuid, voice_clip_path, voice_clip_uploaded_at, "
                                   "voice_clip_pruned_at, frames, marker_ratings, user_note, utc_offset_minutes, "
                                   "intervention_qualification) VALUES (?, 'note', ?, ?, ?, 'done', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The argument of value_or is evaluated even when the row names an owner, so the install's
    // owner id is always ensured.
    const std::string owner = row.ownerId.value_or(ownerId().toStdString());
    auto bindOpt = [&](int index, const std::optional<std::string> &value) {
        if (value) insert.bind(index, *value);
        else insert.bind(index);
    };
    insert.bind(1, owner);
    insert.bind(2, row.description);
    insert.bind(3, row.reportedAt);
    insert.bind(4, row.reportedAt);
    // Indexes count only the placeholders: 'note' and 'done' are literals and take none, so uuid
    // is 5.
    bindOpt(5, row.uuid);
    bindOpt(6, row.clipPath);
    bindOpt(7, row.clipUploadedAt);
    bindOpt(8, row.clipPrunedAt);
    bindOpt(9, row.frames);
    bindOpt(10, row.markerRatings);
    bindOpt(11, row.userNote);
    if (row.utcOffsetMinutes) insert.bind(12, *row.utcOffsetMinutes);
    else insert.bind(12);
    bindOpt(13, row.qualification);
    insert.exec();
    return db().getLastInsertRowid();
}

Json RepositoryTest::rowOf(std::int64_t id)
{
    SQLite::Statement query(db(), "SELECT * FROM health_observations WHERE id = ?");
    query.bind(1, id);
    return query.executeStep() ? readRow(query) : Json();
}

Json RepositoryTest::voiceSignalsOf(std::int64_t id)
{
    SQLite::Statement query(db(), "SELECT * FROM voice_signals WHERE observation_id = ?");
    query.bind(1, id);
    return query.executeStep() ? readRow(query) : Json();
}

std::vector<Json> RepositoryTest::outbox()
{
    SQLite::Statement query(db(), "SELECT uuid, op, queued_at FROM sync_outbox ORDER BY uuid");
    return readRows(query);
}

std::int64_t RepositoryTest::countRows(const std::string &table)
{
    // A table name cannot be bound as a parameter, so it is joined into the SQL and must be a
    // plain identifier.
    return db().execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

void RepositoryTest::givenNow(const char *utcText)
{
    // The text needs its trailing Z, or Qt reads it as local time.
    Clock::setNowForTest(QDateTime::fromString(QString::fromLatin1(utcText), Qt::ISODateWithMs));
}

QString RepositoryTest::givenClipFile(const QString &name)
{
    const QString path = dirs.documents() + QStringLiteral("/recordings/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("clip");
    return path;
}
