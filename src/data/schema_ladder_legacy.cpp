// SPDX-License-Identifier: MIT
// Steps 2 to 14: the earlier medical-records design. Its tables are dropped again at steps 15
// and 24 or kept unused, but a file at these versions must still reach the current one.
#include "data/schema_ladder.h"

#include "data/app_database_schema.h"
#include "data/schema_ladder_internal.h"
#include "data/schema_ladder_text.h"
#include "utils/text/json.h"
#include "utils/diagnostics/log.h"
#include "utils/text/time.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace LadderTables;
using LadderSql::addColumnsIfMissing;
using LadderSql::ColumnSpec;

namespace {

// One column of a legacy table as its full CREATE text lists it.
struct ColumnDef {
    const char *name;
    // Everything that follows the name in CREATE TABLE, pasted in unchanged: type, constraints and
    // default.
    const char *definition;
};

// Named once because three places must agree on it: the table text that can leave it out, the
// rebuild that drops it and the step that adds it back.
constexpr const char *kOwnerId = "owner_id";
// Where foreign keys are enforced, deleting a record keeps the rows extracted from it and only
// clears their `record_id`.
constexpr const char *kRecordRef = "INTEGER REFERENCES records(id) ON DELETE SET NULL";

// Lists the full later shape, including columns that following steps add, such as
// `dose_normalized` and `dedup_hash`. On a table created from this list those guarded adds change
// nothing. The same list also drives the rebuild in addV11Columns, where a stored column missing
// from it would be lost.
const ColumnDef kPrescriptionColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"owner_id", "TEXT NOT NULL DEFAULT ''"},
    {"record_id", kRecordRef},
    {"name", "TEXT NOT NULL"},
    {"name_normalized", "TEXT"},
    {"dose", "TEXT NOT NULL DEFAULT ''"},
    {"dose_normalized", "TEXT NOT NULL DEFAULT ''"},
    {"dose_amount", "TEXT NOT NULL DEFAULT ''"},
    {"dose_unit", "TEXT NOT NULL DEFAULT ''"},
    {"frequency", "TEXT NOT NULL DEFAULT ''"},
    {"route", "TEXT NOT NULL DEFAULT ''"},
    {"indication", "TEXT NOT NULL DEFAULT ''"},
    {"prescriber", "TEXT NOT NULL DEFAULT ''"},
    {"status", "TEXT NOT NULL DEFAULT 'active'"},
    {"end_date", "TEXT"},
    {"dedup_hash", "TEXT"},
    {"medical_date", "TEXT"},
    {"extracted_at", "TEXT NOT NULL"},
};

// `value` keeps the result as text and `value_numeric` is nullable, so a result that is not a
// number can still be stored. Like the list above, this one serves both the creation and the
// rebuild.
const ColumnDef kLabResultColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"owner_id", "TEXT NOT NULL DEFAULT ''"},
    {"record_id", kRecordRef},
    {"test", "TEXT NOT NULL"},
    {"test_normalized", "TEXT"},
    {"loinc_code", "TEXT"},
    {"value", "TEXT NOT NULL DEFAULT ''"},
    {"value_numeric", "REAL"},
    {"unit", "TEXT NOT NULL DEFAULT ''"},
    {"reference_range", "TEXT NOT NULL DEFAULT ''"},
    {"reference_low", "TEXT NOT NULL DEFAULT ''"},
    {"reference_high", "TEXT NOT NULL DEFAULT ''"},
    {"flag", "TEXT NOT NULL DEFAULT 'unknown'"},
    {"category", "TEXT NOT NULL DEFAULT ''"},
    {"dedup_hash", "TEXT"},
    {"medical_date", "TEXT"},
    {"extracted_at", "TEXT NOT NULL"},
};

// The same columns as `active_conditions`, which this table becomes at step 25.
const ColumnDef kDiagnosisColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"owner_id", "TEXT NOT NULL DEFAULT ''"},
    {"record_id", kRecordRef},
    {"description", "TEXT NOT NULL"},
    {"description_normalized", "TEXT"},
    {"providers", "TEXT NOT NULL DEFAULT '[]'"},
    {"status", "TEXT NOT NULL DEFAULT 'active'"},
    {"icd10_hint", "TEXT"},
    {"dedup_hash", "TEXT"},
    {"medical_date", "TEXT"},
    {"extracted_at", "TEXT NOT NULL"},
};

// Two columns differ in how they treat absence: `summary` is never null, while `summary_norm` may
// be, and backfillDedupHash reads that null as empty text.
const ColumnDef kClinicalNoteColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"owner_id", "TEXT NOT NULL DEFAULT ''"},
    {"record_id", kRecordRef},
    {"summary", "TEXT NOT NULL DEFAULT ''"},
    {"summary_norm", "TEXT"},
    {"doctor_name", "TEXT NOT NULL DEFAULT ''"},
    {"facility_name", "TEXT NOT NULL DEFAULT ''"},
    {"key_findings", "TEXT NOT NULL DEFAULT '[]'"},
    {"follow_up", "TEXT NOT NULL DEFAULT ''"},
    {"dedup_hash", "TEXT"},
    {"medical_date", "TEXT"},
    {"extracted_at", "TEXT NOT NULL"},
};

// Used only for creation in addV12Tables. That step comes after the rebuild, so this table keeps
// its `owner_id` from the start.
const ColumnDef kImmunizationColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"owner_id", "TEXT NOT NULL DEFAULT ''"},
    {"record_id", kRecordRef},
    {"vaccine", "TEXT NOT NULL"},
    {"lot_number", "TEXT NOT NULL DEFAULT ''"},
    {"route", "TEXT NOT NULL DEFAULT ''"},
    {"site", "TEXT NOT NULL DEFAULT ''"},
    {"manufacturer", "TEXT NOT NULL DEFAULT ''"},
    {"status", "TEXT NOT NULL DEFAULT 'completed'"},
    {"dedup_hash", "TEXT"},
    {"medical_date", "TEXT"},
    {"extracted_at", "TEXT NOT NULL"},
};

// Builds the CREATE text from a column list. With `withOwner` false the owner column is left out,
// which gives the shape the rebuild needs. N is deduced from the array, so a list can grow without
// a separate count.
template<size_t N>
std::string createTableSql(const std::string &table, const ColumnDef (&columns)[N], bool withOwner)
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (";
    bool first = true;
    for (const ColumnDef &column : columns) {
        // Compares text, not pointers: the literal in the list and `kOwnerId` need not share an
        // address.
        if (!withOwner && std::string_view(column.name) == kOwnerId) continue;
        // The separator depends on what was already written, not on the position in the list, so a
        // skipped column leaves no stray comma.
        if (!first) sql += ", ";
        sql.append(column.name).append(" ").append(column.definition);
        first = false;
    }
    return sql + ")";
}

// Returns the names in stored order, which can differ from the listed order once a table has grown
// by ALTER. A table that does not exist gives no rows and so an empty list, not an error.
std::vector<std::string> columnNames(SQLite::Database &db, const std::string &table)
{
    std::vector<std::string> names;
    SQLite::Statement info(db, "PRAGMA table_info(" + table + ")");
    while (info.executeStep()) {
        const SQLite::Column name = info.getColumn("name");
        if (!name.isNull()) names.push_back(name.getString());
    }
    return names;
}

QString textOrEmpty(const SQLite::Column &column)
{
    return column.isNull() ? QString() : QString::fromStdString(column.getString());
}

void bindText(SQLite::Statement &statement, int index, const std::optional<QString> &text)
{
    if (text) {
        statement.bind(index, text->toStdString());
    } else {
        // The overload without a value binds SQL null, so an absent text is stored as null and an
        // empty one as ''.
        statement.bind(index);
    }
}

std::string jsonText(const Json &value)
{
    // Writes compact JSON on one line. The replace handler turns invalid UTF-8 into the
    // replacement character; the default handler would throw, and one bad byte in an old summary
    // would then fail the whole step.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A JSON value as text: strings as they are, anything else as its JSON text.
std::string asText(const Json &value)
{
    return value.is_string() ? value.get<std::string>() : jsonText(value);
}

// An object member as text; missing or null gives the fallback.
std::string memberText(const Json &object, const char *key, const char *fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    return asText(*it);
}

// Milliseconds since the epoch of a stored creation time, 0 when it is not an ISO-8601 time.
// Text without a zone designator is local time.
std::int64_t epochMsOf(const QString &text)
{
    std::optional<QDateTime> parsed = parseUtc(text);
    if (!parsed) {
        const QDateTime local = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (local.isValid()) parsed = local;
    }
    return parsed ? parsed->toMSecsSinceEpoch() : 0;
}

// Recomputes the timestamp of every row, whatever it held before. The table name is joined into
// the SQL because SQLite can bind values but not identifiers, so callers must pass one of the
// fixed table names.
void backfillAddedDateTs(SQLite::Database &db, const char *table)
{
    struct Row {
        std::int64_t id;
        QString createdAt;
    };
    // All rows are read before the first update, so the query is closed by the time the table it
    // read is written.
    std::vector<Row> rows;
    {
        SQLite::Statement query(db, std::string("SELECT id, created_at FROM ") + table);
        while (query.executeStep()) rows.push_back({query.getColumn(0).getInt64(), textOrEmpty(query.getColumn(1))});
    }
    SQLite::Statement update(db, std::string("UPDATE ") + table + " SET added_date_ts = ? WHERE id = ?");
    for (const Row &row : rows) {
        update.bind(1, static_cast<int64_t>(epochMsOf(row.createdAt)));
        update.bind(2, static_cast<int64_t>(row.id));
        update.exec();
        update.reset();
    }
}

// Sets `dedup_hash` of every row of the table from the named columns (null read as empty).
void backfillDedupHash(SQLite::Database &db, const char *table, std::initializer_list<const char *> parts)
{
    // For `prescriptions` this gives "SELECT id, name_normalized, dose_normalized, medical_date
    // FROM prescriptions".
    std::string select = "SELECT id";
    for (const char *part : parts) select.append(", ").append(part);
    select.append(" FROM ").append(table);

    std::vector<std::pair<std::int64_t, QString>> hashes;
    {
        SQLite::Statement query(db, select);
        while (query.executeStep()) {
            QStringList values;
            // Column 0 is the id, so the parts sit at 1 up to the number of parts: with three
            // parts, columns 1, 2 and 3. They are passed to the hash in the order the caller named
            // them.
            for (int i = 1; i <= int(parts.size()); ++i) values.append(textOrEmpty(query.getColumn(i)));
            hashes.emplace_back(query.getColumn(0).getInt64(), LegacyText::dedupHash(values));
        }
    }
    SQLite::Statement update(db, std::string("UPDATE ") + table + " SET dedup_hash = ? WHERE id = ?");
    for (const auto &[id, hash] : hashes) {
        update.bind(1, hash.toStdString());
        update.bind(2, static_cast<int64_t>(id));
        update.exec();
        update.reset();
    }
}

// Copies the shared columns by name into a fresh table of the listed shape, then swaps it in.
template<size_t N>
void rebuildWithoutOwner(SQLite::Database &db, const char *table, const ColumnDef (&columns)[N])
{
    // The copy needs a name of its own because the old table still holds the real one until the
    // rows are across.
    const std::string copy = std::string(table) + "_v11";
    db.exec(createTableSql(copy, columns, false));

    // Only columns present on both sides are copied. A listed column that the old table lacks
    // takes its default in the copy, or null; a stored column that is not listed is dropped with
    // the old table.
    const std::vector<std::string> old = columnNames(db, table);
    const std::set<std::string> oldSet(old.begin(), old.end());
    std::string shared;
    for (const ColumnDef &column : columns) {
        if (std::string_view(column.name) == kOwnerId || !oldSet.count(column.name)) continue;
        if (!shared.empty()) shared += ", ";
        shared += column.name;
    }
    // Because the old tables grew by ALTER, their stored column order is not the listed order:
    // copying by position would shift values into the wrong columns.
    db.exec("INSERT INTO " + copy + " (" + shared + ") SELECT " + shared + " FROM " + table);
    // The old table must go before the rename, since its name has to be free. Its indexes
    // disappear with it and are not recreated here.
    db.exec(std::string("DROP TABLE ") + table);
    db.exec("ALTER TABLE " + copy + " RENAME TO " + table);
}

} // namespace

// An external-content table: it stores only the search index and reads the text from `transcripts`
// by `id`. Creating it indexes nothing, so rows already stored are not found until backfillFts has
// run.
void SchemaLadder::createTranscriptsFts(SQLite::Database &db)
{
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS transcripts_fts USING fts5("
            "transcript, content='transcripts', content_rowid='id')");
}

// Indexes the rows that existed before the search tables did. The rowid is set to the row's `id`,
// which is how a match leads back to its row. The inserts do not clear the index first, so they
// count on running once per file. Each table has its own guarded call.
void SchemaLadder::backfillFts(SQLite::Database &db)
{
    AppDatabaseSchema::_tolerateMissingFts([&] {
        db.exec("INSERT INTO records_fts(rowid, title, source_text) SELECT id, title, source_text FROM records");
    });
    AppDatabaseSchema::_tolerateMissingFts([&] {
        db.exec("INSERT INTO transcripts_fts(rowid, transcript) SELECT id, transcript FROM transcripts");
    });
}

// Steps 4 to 10 are guarded although the old builds ran them bare: steps 2, 6 and 8 create their
// tables with the full later column set, so a file that started below version 4 already has
// these columns and a bare ALTER would keep it from ever opening.
void SchemaLadder::addSummaryJsonColumn(SQLite::Database &db)
{
    // Nullable, so a record without a summary stays null and migrateExistingSummaryJson passes
    // over it.
    addColumnsIfMissing(db, kRecords, {{"summary_json", "TEXT"}});
}

// Adds the column to both tables, then fills it from `created_at`. The default of 0 is needed
// because SQLite wants a non-null default for an added NOT NULL column; it is also the value that
// rows with an unreadable creation time end up with.
void SchemaLadder::addAddedDateTs(SQLite::Database &db)
{
    for (const char *table : {kRecords, kTranscripts}) {
        addColumnsIfMissing(db, table, {{"added_date_ts", "INTEGER NOT NULL DEFAULT 0"}});
    }
    for (const char *table : {kRecords, kTranscripts}) backfillAddedDateTs(db, table);
}

// A table that already exists is left in whatever shape it has; the guarded adds of later steps
// then supply the columns it lacks.
void SchemaLadder::createPrescriptions(SQLite::Database &db)
{
    db.exec(createTableSql(kPrescriptions, kPrescriptionColumns, true));
}

void SchemaLadder::createLabResults(SQLite::Database &db)
{
    db.exec(createTableSql(kLabResults, kLabResultColumns, true));
}

// Rows put here outlive this design: step 25 renames the table instead of dropping it.
void SchemaLadder::createDiagnoses(SQLite::Database &db)
{
    db.exec(createTableSql(kDiagnoses, kDiagnosisColumns, true));
}

// Spreads each record's `summary_json` over the three detail tables, one row per list element. The
// source column is left as it is, and earlier rows in the targets are not checked, so a second run
// would insert everything again. Summaries that are not JSON objects are logged and skipped, so
// one damaged record does not block the upgrade.
void SchemaLadder::migrateExistingSummaryJson(SQLite::Database &db)
{
    struct Record {
        std::int64_t id;
        std::string summary;
        // Kept optional so that a null creation time can be told from an empty text; only null
        // falls back to the current time.
        std::optional<QString> createdAt;
    };
    std::vector<Record> records;
    {
        SQLite::Statement query(db, "SELECT id, summary_json, created_at FROM records WHERE summary_json IS NOT NULL");
        while (query.executeStep()) {
            const SQLite::Column createdAt = query.getColumn(2);
            records.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString(),
                               createdAt.isNull() ? std::nullopt : std::optional(textOrEmpty(createdAt))});
        }
    }

    // The three inserts are prepared once and reused for all records. Preparing already fails when
    // a target table is missing, so the tables must have been created before this point.
    SQLite::Statement addMedication(db, "INSERT INTO prescriptions (record_id, name, dose, frequency, prescriber, "
                                        "medical_date, extracted_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement addLab(db, "INSERT INTO lab_results (record_id, test, value, unit, reference_range, flag, "
                                 "medical_date, extracted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement addDiagnosis(db, "INSERT INTO diagnoses (record_id, description, providers, medical_date, "
                                       "extracted_at) VALUES (?, ?, ?, ?, ?)");

    int skippedElements = 0;
    for (const Record &record : records) {
        const std::optional<Json> summary = parseJson(record.summary);
        if (!summary || !summary->is_object()) {
            logWarning("ℹ️", "db", QStringLiteral("record %1: summary is not a JSON object — not copied").arg(record.id));
            continue;
        }
        // `extracted_at` is NOT NULL, so a record without a creation time needs some value here.
        const QString extractedAt = record.createdAt.value_or(formatUtc(Clock::now()));
        // Stays empty, and is stored as null, unless `doc_date` is a JSON string; a number such as
        // 2020 is ignored.
        std::optional<QString> docDate;
        if (const auto it = summary->find("doc_date"); it != summary->end() && it->is_string()) {
            docDate = QString::fromStdString(it->get<std::string>());
        }
        // Rebuilt as an array of strings only. The list ["A", 7] becomes ["A", "7"], and a missing
        // or malformed list becomes [], the same as the column's default.
        Json providers = Json::array();
        if (const auto it = summary->find("providers"); it != summary->end() && it->is_array()) {
            for (const Json &provider : *it) providers.push_back(asText(provider));
        }
        // Gives a pointer into `summary`, valid only within this pass of the loop. A missing
        // member and one that is not an array both give null, so the block for that list is
        // skipped.
        const auto listMember = [&](const char *key) -> const Json * {
            const auto it = summary->find(key);
            return it != summary->end() && it->is_array() ? &*it : nullptr;
        };

        if (const Json *medications = listMember("medications")) {
            for (const Json &medication : *medications) {
                if (!medication.is_object()) continue;
                // A medication's own date wins over the document's. With a `doc_date` of
                // "2020-01-05", a medication dated "2019-12-01" keeps its own date, while one with
                // an empty, missing or non-string date gets "2020-01-05".
                std::optional<QString> date = docDate;
                if (const auto it = medication.find("date");
                    it != medication.end() && it->is_string() && !it->get<std::string>().empty()) {
                    date = QString::fromStdString(it->get<std::string>());
                }
                addMedication.bind(1, static_cast<int64_t>(record.id));
                // A missing name becomes empty text, which satisfies the NOT NULL column. A number
                // is stored as its text, so a dose of 5 becomes "5".
                addMedication.bind(2, memberText(medication, "name", ""));
                addMedication.bind(3, memberText(medication, "dose", ""));
                addMedication.bind(4, memberText(medication, "frequency", ""));
                addMedication.bind(5, memberText(medication, "prescriber", ""));
                bindText(addMedication, 6, date);
                addMedication.bind(7, extractedAt.toStdString());
                addMedication.exec();
                addMedication.reset();
            }
        }
        if (const Json *labs = listMember("lab_results")) {
            for (const Json &lab : *labs) {
                // Because a single malformed element used to fail the whole step, a file holding
                // one could never open again; it is skipped like a malformed medication.
                if (!lab.is_object()) {
                    // Counted over all records and reported once after the loop, so a file with
                    // many such elements does not flood the log.
                    ++skippedElements;
                    continue;
                }
                addLab.bind(1, static_cast<int64_t>(record.id));
                addLab.bind(2, memberText(lab, "test", ""));
                addLab.bind(3, memberText(lab, "value", ""));
                addLab.bind(4, memberText(lab, "unit", ""));
                addLab.bind(5, memberText(lab, "reference_range", ""));
                // The fallback repeats the column's default on purpose: a default applies only
                // when the insert leaves the column out, and this one names it.
                addLab.bind(6, memberText(lab, "flag", "unknown"));
                bindText(addLab, 7, docDate);
                addLab.bind(8, extractedAt.toStdString());
                addLab.exec();
                addLab.reset();
            }
        }
        if (const Json *diagnoses = listMember("diagnoses")) {
            for (const Json &diagnosis : *diagnoses) {
                addDiagnosis.bind(1, static_cast<int64_t>(record.id));
                // Unlike the other two lists, no element is skipped here. A string becomes the
                // description as it stands, and an object is stored as its JSON text.
                addDiagnosis.bind(2, asText(diagnosis));
                // Diagnoses carry no provider of their own in this format, so each one gets the
                // record's full list.
                addDiagnosis.bind(3, jsonText(providers));
                bindText(addDiagnosis, 4, docDate);
                addDiagnosis.bind(5, extractedAt.toStdString());
                addDiagnosis.exec();
                addDiagnosis.reset();
            }
        }
    }
    if (skippedElements > 0) {
        logWarning("ℹ️", "db", QStringLiteral("%1 lab result(s) in record summaries were not objects — skipped").arg(skippedElements));
    }
}

// Only adds the columns, nullable and unfilled. `test_normalized` gets its values in addV9Columns.
void SchemaLadder::addDedupColumns(SQLite::Database &db)
{
    addColumnsIfMissing(db, kRecords, {{"text_hash", "TEXT"}});
    addColumnsIfMissing(db, kPrescriptions, {{"name_normalized", "TEXT"}});
    addColumnsIfMissing(db, kLabResults, {{"test_normalized", "TEXT"}});
    addColumnsIfMissing(db, kDiagnoses, {{"description_normalized", "TEXT"}});
}

// The columns declared NOT NULL carry a default so that SQLite can add them to a table with rows;
// existing prescriptions and diagnoses therefore read as 'active'. `clinical_notes` is created
// complete, so later guarded adds find their columns there.
void SchemaLadder::addV8Columns(SQLite::Database &db)
{
    addColumnsIfMissing(db, kRecords, {{"document_type", "TEXT"}, {"provider_name", "TEXT"}, {"doctor_name", "TEXT"}});
    addColumnsIfMissing(db, kPrescriptions,
                        {{"dose_amount", "TEXT NOT NULL DEFAULT ''"},
                         {"dose_unit", "TEXT NOT NULL DEFAULT ''"},
                         {"route", "TEXT NOT NULL DEFAULT ''"},
                         {"indication", "TEXT NOT NULL DEFAULT ''"},
                         {"status", "TEXT NOT NULL DEFAULT 'active'"},
                         {"end_date", "TEXT"}});
    addColumnsIfMissing(db, kLabResults,
                        {{"value_numeric", "REAL"},
                         {"reference_low", "TEXT NOT NULL DEFAULT ''"},
                         {"reference_high", "TEXT NOT NULL DEFAULT ''"},
                         {"category", "TEXT NOT NULL DEFAULT ''"}});
    addColumnsIfMissing(db, kDiagnoses, {{"status", "TEXT NOT NULL DEFAULT 'active'"}});
    db.exec(createTableSql(kClinicalNotes, kClinicalNoteColumns, true));
}

// Adds the columns first, because the updates below write to them, then derives normalized values
// from the stored test names and doses. addV10Columns hashes these values, so they must be in
// place before it runs.
void SchemaLadder::addV9Columns(SQLite::Database &db)
{
    addColumnsIfMissing(db, kLabResults, {{"loinc_code", "TEXT"}});
    addColumnsIfMissing(db, kDiagnoses, {{"icd10_hint", "TEXT"}});
    addColumnsIfMissing(db, kPrescriptions, {{"dose_normalized", "TEXT NOT NULL DEFAULT ''"}});

    struct LabUpdate {
        std::int64_t id;
        QString name;
        QString loinc;
    };
    std::vector<LabUpdate> labs;
    {
        SQLite::Statement query(db, "SELECT id, test FROM lab_results");
        while (query.executeStep()) {
            const QString test = textOrEmpty(query.getColumn(1));
            LabUpdate update{query.getColumn(0).getInt64(), QString(), QString()};
            // A blank or null test name skips the lookup and ends up with an empty normalized name
            // and no code.
            if (!test.trimmed().isEmpty()) {
                // A known test takes both its name and its code from the lookup table. An unknown
                // one gets only a simply normalized form of its own text and no code.
                if (const auto info = LegacyText::lookupLabTest(LegacyText::_labKey(test))) {
                    update.name = info->name;
                    update.loinc = info->loinc;
                } else {
                    update.name = LegacyText::simpleNormalize(test);
                }
            }
            // Every row is queued, including the blank ones, so values already stored in these two
            // columns are overwritten.
            labs.push_back(update);
        }
    }
    SQLite::Statement setLab(db, "UPDATE lab_results SET test_normalized = ?, loinc_code = ? WHERE id = ?");
    for (const LabUpdate &lab : labs) {
        setLab.bind(1, lab.name.toStdString());
        // An empty code is stored as null, not as empty text, so "no code" has a single form in
        // the table.
        bindText(setLab, 2, lab.loinc.isEmpty() ? std::nullopt : std::optional(lab.loinc));
        setLab.bind(3, static_cast<int64_t>(lab.id));
        setLab.exec();
        setLab.reset();
    }

    std::vector<std::pair<std::int64_t, QString>> doses;
    {
        SQLite::Statement query(db, "SELECT id, dose FROM prescriptions");
        while (query.executeStep()) {
            // A null dose is passed on as empty text. The result is always bound as text, which
            // the NOT NULL column requires.
            doses.emplace_back(query.getColumn(0).getInt64(), LegacyText::normalizeDose(textOrEmpty(query.getColumn(1))));
        }
    }
    SQLite::Statement setDose(db, "UPDATE prescriptions SET dose_normalized = ? WHERE id = ?");
    for (const auto &[id, dose] : doses) {
        setDose.bind(1, dose.toStdString());
        setDose.bind(2, static_cast<int64_t>(id));
        setDose.exec();
        setDose.reset();
    }
}

// Gives four tables a hash built from the columns that identify an entry. A lab result, for
// instance, is hashed from its normalized test, its value and its date. Null and empty parts count
// as the same, so two rows that differ only in that way get equal hashes.
void SchemaLadder::addV10Columns(SQLite::Database &db)
{
    for (const char *table : {kPrescriptions, kLabResults, kDiagnoses, kClinicalNotes}) {
        addColumnsIfMissing(db, table, {{"dedup_hash", "TEXT"}});
    }
    backfillDedupHash(db, kPrescriptions, {"name_normalized", "dose_normalized", "medical_date"});
    backfillDedupHash(db, kLabResults, {"test_normalized", "value", "medical_date"});
    // The date is left out here, so the same normalized description recorded on two dates gives
    // the same hash.
    backfillDedupHash(db, kDiagnoses, {"description_normalized"});
    backfillDedupHash(db, kClinicalNotes, {"summary_norm", "medical_date"});
}

void SchemaLadder::addV11Columns(SQLite::Database &db)
{
    // A no-op inside the open's transaction (SQLite ignores it there); nothing refers to these
    // four tables, so dropping and renaming them needs no switch-off.
    db.exec("PRAGMA foreign_keys = OFF");
    // Each rebuild must be given the list that belongs to its table, because that list decides
    // which columns survive. The owner column removed here is added again, and filled, by
    // addV13OwnerColumns.
    rebuildWithoutOwner(db, kPrescriptions, kPrescriptionColumns);
    rebuildWithoutOwner(db, kLabResults, kLabResultColumns);
    rebuildWithoutOwner(db, kDiagnoses, kDiagnosisColumns);
    rebuildWithoutOwner(db, kClinicalNotes, kClinicalNoteColumns);
    db.exec("PRAGMA foreign_keys = ON");
}

void SchemaLadder::addV12Tables(SQLite::Database &db)
{
    db.exec(createTableSql(kImmunizations, kImmunizationColumns, true));
    AppDatabaseSchema::createAllergies(db);
}

// Assigns all existing rows to one owner. Rows that already name an owner keep it; only empty and
// null ones are changed. All seven tables must exist by now, because an UPDATE on a missing table
// throws and ends the upgrade.
void SchemaLadder::addV13OwnerColumns(SQLite::Database &db, const QString &ownerId)
{
    for (const char *table : {kRecords, kPrescriptions, kLabResults, kDiagnoses, kClinicalNotes, kImmunizations, kAllergies}) {
        // The empty default lets SQLite add the NOT NULL column to a table with rows, and it also
        // marks the rows that the update below has to fill.
        addColumnsIfMissing(db, table, {{kOwnerId, "TEXT NOT NULL DEFAULT ''"}});
        SQLite::Statement update(db, std::string("UPDATE ") + table + " SET owner_id = ? WHERE owner_id = '' OR owner_id IS NULL");
        update.bind(1, ownerId.toStdString());
        update.exec();
    }
}

// Through the default, every record stored before this step counts as 'verified', with a null
// reason.
void SchemaLadder::addV14RecordIdentityColumns(SQLite::Database &db)
{
    addColumnsIfMissing(db, kRecords,
                        {{"identity_status", "TEXT NOT NULL DEFAULT 'verified'"}, {"identity_reason", "TEXT"}});
}
