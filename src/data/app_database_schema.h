// SPDX-License-Identifier: MIT
// The schema as fixed CREATE statements. `createAll` builds the current version on a fresh file;
// the pieces are separate because upgrade steps run them too. Every statement is
// "IF NOT EXISTS", so running one again on a file that has the table changes nothing.
#pragma once

#include <functional>
#include <string>

namespace SQLite {
class Database;
}

class AppDatabaseSchema
{
public:
    static constexpr int kVersion = 47;

    static void createAll(SQLite::Database &db);

    static void createRecords(SQLite::Database &db);
    static void createRecordsFts(SQLite::Database &db);
    static void createActiveConditions(SQLite::Database &db);
    static void createAllergies(SQLite::Database &db);
    static void createHealthObservations(SQLite::Database &db);
    static void createVoiceSignals(SQLite::Database &db);
    // Built from the column table (models/voice_signal_columns.h), in its CREATE order.
    static std::string voiceSignalsCreateSql();
    static void createLanguageSignals(SQLite::Database &db);
    static void applyV32SyncTables(SQLite::Database &db);

    // Runs a step that needs FTS5; a missing module is logged and skipped.
    static void _tolerateMissingFts(const std::function<void()> &step);
};
