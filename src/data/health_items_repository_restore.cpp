// SPDX-License-Identifier: MIT
// ObservationsRepository: applying pages of cloud observation documents (restore hydration).
//
// A document comes from the network, so it never names SQL: the keys of "signals" and of the
// extraction's "language" are checked against the real columns of their tables, identifiers
// are quoted and every value is bound. Every value is also checked for its kind before anything
// is written, so a document can never plant a row that the readers later refuse (text in
// severity would make every load of the Today list fail). A document is either applied, applied
// with the parts of the wrong kind dropped ("cut"), or left out; every one cut or left out is
// named once in the log, by the check that refused it.
//
// A page is applied in one transaction (one sync to disk instead of one per statement), each
// document inside its own savepoint: a document that fails leaves nothing of itself behind and
// the others of the page are kept. Nothing waits inside the transaction (the one connection is
// shared by every coroutine on the loop); the clip files of tombstones go after the commit.
#include "data/health_items_repository.h"

#include "data/app_database.h"
#include "data/health_items_repository_internal.h"
#include "data/owner_scope.h"
#include "data/sql_row.h"
#include "models/json_values.h"
#include "data/owner_profile_service.h"
#include "data/store_error.h"
#include "utils/diagnostics/log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QByteArray>
#include <limits>
#include <stdexcept>
#include <string>

using namespace repository_detail;

namespace {

constexpr const char *kVoiceSignalsTable = "voice_signals";
constexpr const char *kLanguageSignalsTable = "language_signals";

// The descriptive columns restore copies from "extraction" unchanged.
constexpr const char *kExtractionTextColumns[] = {"duration", "triggers", "body_location", "symptom_kind",
                                                  "trigger_kind", "time_of_day", "event_date"};

// A document value of the wrong kind: the document is skipped as a failed insert.
class DocumentKindError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void logRestore(const QString &message)
{
    logWarning("🔄", "restore", message);
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// SQLite's affinity rules, reduced to the kinds a JSON value may have for the column.
enum class ColumnKind {
    Integer,
    Real,
    Text,
    Any
};

ColumnKind kindOf(std::string declared)
{
    for (char &c : declared) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (declared.find("INT") != std::string::npos) return ColumnKind::Integer;
    if (declared.find("CHAR") != std::string::npos || declared.find("CLOB") != std::string::npos ||
        declared.find("TEXT") != std::string::npos)
        return ColumnKind::Text;
    if (declared.empty() || declared.find("BLOB") != std::string::npos) return ColumnKind::Any;
    return ColumnKind::Real;
}

bool valueFits(ColumnKind kind, const Json &value)
{
    if (value.is_null()) return true;
    switch (kind) {
    case ColumnKind::Integer: return jsonInteger(value).has_value();
    case ColumnKind::Real: return value.is_number_float() || jsonInteger(value).has_value();
    case ColumnKind::Text: return value.is_string();
    case ColumnKind::Any: return value.is_string() || value.is_number_float() || jsonInteger(value).has_value();
    }
    return false;
}

struct SideTable {
    const char *table;
    std::vector<TableColumn> columns;

    const TableColumn *column(const std::string &name) const
    {
        for (const TableColumn &c : columns)
            if (c.name == name) return &c;
        return nullptr;
    }
};

// A feature or language row checked against its table: either a reason to skip it (an
// unknown column), or its values passed the kind check.
struct SideRow {
    Json values = Json::object();
    std::optional<std::string> unknownColumn;
};

SideRow checkSideRow(const SideTable &table, const Json &object, const char *field)
{
    SideRow row;
    for (const auto &[key, value] : object.items()) {
        if (key == "observation_id") continue;
        if (!table.column(key)) {
            row.unknownColumn = key;
            return row;
        }
        row.values[key] = value;
    }
    for (const auto &[key, value] : row.values.items()) {
        if (!valueFits(kindOf(table.column(key)->declaredType), value))
            throw DocumentKindError(std::string("\"") + field + "." + key + "\" has the wrong kind (" +
                                    value.type_name() + ")");
    }
    return row;
}

void writeSideRow(SQLite::Database &db, const char *table, std::int64_t observationId, const Json &values)
{
    std::string columns = "\"observation_id\"", placeholders = "?";
    for (const auto &[key, value] : values.items()) {
        columns += ", " + quoteIdentifier(key);
        placeholders += ", ?";
    }
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO " + quoteIdentifier(table) + " (" + columns + ") VALUES (" +
                                     placeholders + ")");
    insert.bind(1, observationId);
    int index = 2;
    for (const auto &[key, value] : values.items()) bindJson(insert, index++, value);
    insert.exec();
}

// Null or text, else the document is malformed.
const Json &textOrNull(const Json &value, const char *field)
{
    if (!value.is_null() && !value.is_string())
        throw DocumentKindError(std::string("\"") + field + "\" must be text, got " + value.type_name());
    return value;
}

const Json &integerOrNull(const Json &value, const char *field)
{
    if (!value.is_null() && !jsonInteger(value))
        throw DocumentKindError(std::string("\"") + field + "\" must be an integer, got " + value.type_name());
    return value;
}

bool isEmptyText(const Json &local)
{
    // A local value that is not text is left alone: it is not ours to overwrite.
    return local.is_null() || (local.is_string() && local.get_ref<const std::string &>().empty());
}

bool nonEmptyText(const Json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

const Json &objectOrEmpty(const Json &value)
{
    static const Json kEmpty = Json::object();
    return value.is_object() ? value : kEmpty;
}

QString kindName(const Json &value) { return QString::fromUtf8(value.type_name()); }

// The parts of one document dropped on the way in (a value of the wrong kind, a feature row its
// table refused), said together in one line: "<part> uuid=<id>: <why>; <part>: <why>".
class Cuts
{
public:
    void add(QString part, QString why) { _parts.push_back({std::move(part), std::move(why)}); }
    // A member of the wrong kind, dropped.
    void wrongKind(const std::string &field, const char *wanted, const Json &value)
    {
        add(QStringLiteral("\"%1\" dropped").arg(QString::fromStdString(field)),
            QStringLiteral("must be %1, got %2").arg(QLatin1String(wanted), kindName(value)));
    }
    bool empty() const { return _parts.empty(); }
    void log(const QString &uuid) const
    {
        QString line;
        for (const auto &[part, why] : _parts)
            line += line.isEmpty() ? QStringLiteral("%1 uuid=%2: %3").arg(part, uuid, why) : QStringLiteral("; %1: %2").arg(part, why);
        logRestore(line);
    }

private:
    std::vector<std::pair<QString, QString>> _parts;
};

// A member that is an object when present: the object, else {} (the member is cut when it held
// something else than null).
const Json &objectPart(const Json &value, const std::string &field, Cuts &cuts)
{
    if (!value.is_null() && !value.is_object()) cuts.wrongKind(field, "an object", value);
    return objectOrEmpty(value);
}

// The self-report ratings a document brings: the entries every reader takes (a number that
// truncates into an int); the others, and ratings that are not an object, are cut.
Json ratingsPart(const Json &value, Cuts &cuts)
{
    Json kept = Json::object();
    if (value.is_null()) return kept;
    if (!value.is_object()) {
        cuts.wrongKind("marker_ratings", "an object", value);
        return kept;
    }
    for (const auto &[key, rating] : value.items()) {
        const std::optional<std::int64_t> truncated = jsonTruncated(rating);
        if (truncated && *truncated >= std::numeric_limits<int>::min() && *truncated <= std::numeric_limits<int>::max())
            kept[key] = rating;
        else
            cuts.wrongKind("marker_ratings." + key, "a number", rating);
    }
    return kept;
}

// Frames are a list, or text on insert; another kind is cut.
void checkFramesKind(const Json &frames, Cuts &cuts)
{
    if (!frames.is_null() && !frames.is_array() && !frames.is_string()) cuts.wrongKind("frames", "a list", frames);
}

// What became of one document.
struct DocumentOutcome {
    bool wrote = false;
    bool leftOut = false;  // named in the log
    bool cut = false;      // stored without a part; named in the log
};

DocumentOutcome leftOut() { return DocumentOutcome{false, true, false}; }

// One column and its bound value of the row being inserted.
struct Cell {
    const char *column;
    Json value;
};

class Hydrator
{
public:
    Hydrator(SQLite::Database &db, QString ownerId)
        : _db(db), _ownerId(std::move(ownerId)),
          _signals{kVoiceSignalsTable, readTableColumns(db, kVoiceSignalsTable)},
          _language{kLanguageSignalsTable, readTableColumns(db, kLanguageSignalsTable)}
    {
    }

    // Local clip paths to delete are handed back, since resolving them is asynchronous.
    DocumentOutcome apply(const Json &document, std::optional<QString> *clipToDelete)
    {
        if (!document.is_object()) {
            logRestore(QStringLiteral("document skipped: not an object (%1)").arg(kindName(document)));
            return leftOut();
        }
        const Json &idValue = jsonField(document, "_id");
        if (!idValue.is_null() && !idValue.is_string()) {
            // Skipping only this document keeps the pull moving; aborting would stall it here forever.
            logRestore(QStringLiteral("document skipped: \"_id\" must be text, got %1").arg(kindName(idValue)));
            return leftOut();
        }
        if (!nonEmptyText(idValue)) {
            logRestore(QStringLiteral("document skipped: no \"_id\""));
            return leftOut();
        }
        const std::string uuid = idValue.get<std::string>();

        // A deletion carries its time; anything else there is neither a deletion nor a live
        // document, so nothing of it is applied.
        const Json &deletedAt = jsonField(document, "deleted_at");
        if (!deletedAt.is_null() && !deletedAt.is_string()) {
            logRestore(QStringLiteral("document skipped uuid=%1: \"deleted_at\" must be text or null, got %2")
                           .arg(QString::fromStdString(uuid), kindName(deletedAt)));
            return leftOut();
        }
        if (deletedAt.is_string()) return DocumentOutcome{_tombstone(uuid, clipToDelete)};

        SQLite::Statement lookup(_db, "SELECT id, frames, marker_ratings, user_note FROM health_observations "
                                      "WHERE uuid = ? LIMIT 1");
        lookup.bind(1, uuid);
        if (lookup.executeStep()) {
            const Json local = readRow(lookup);
            lookup.reset();
            return _fillIn(uuid, local, document);
        }
        lookup.reset();
        return _insert(uuid, document);
    }

private:
    bool _tombstone(const std::string &uuid, std::optional<QString> *clipToDelete)
    {
        SQLite::Statement lookup(_db, "SELECT id, voice_clip_path FROM health_observations WHERE uuid = ? LIMIT 1");
        lookup.bind(1, uuid);
        if (!lookup.executeStep()) return false;
        const Json row = readRow(lookup);
        lookup.reset();
        SQLite::Statement remove(_db, "DELETE FROM health_observations WHERE id = ?");
        remove.bind(1, *jsonInteger(jsonField(row, "id")));
        remove.exec();
        if (const auto path = jsonText(jsonField(row, "voice_clip_path")); path && !path->isEmpty()) *clipToDelete = path;
        return true;
    }

    // Only what the local row lacks; a part of the wrong kind that would have filled a gap is cut.
    DocumentOutcome _fillIn(const std::string &uuid, const Json &local, const Json &document)
    {
        std::vector<Cell> set;
        Cuts cuts;
        if (isEmptyText(jsonField(local, "frames"))) {
            const Json &frames = jsonField(document, "frames");
            checkFramesKind(frames, cuts);
            if (frames.is_array() && !frames.empty()) set.push_back({"frames", encodeJson(frames)});
        }
        if (isEmptyText(jsonField(local, "marker_ratings"))) {
            const Json ratings = ratingsPart(jsonField(document, "marker_ratings"), cuts);
            if (!ratings.empty()) set.push_back({"marker_ratings", encodeJson(ratings)});
        }
        if (isEmptyText(jsonField(local, "user_note"))) {
            const Json &note = jsonField(document, "user_note");
            if (!note.is_null() && !note.is_string()) cuts.wrongKind("user_note", "text", note);
            if (nonEmptyText(note)) set.push_back({"user_note", note});
        }
        if (!set.empty()) {
            std::string assignments;
            for (const Cell &cell : set) assignments += std::string(assignments.empty() ? "" : ", ") + cell.column + " = ?";
            SQLite::Statement update(_db, "UPDATE health_observations SET " + assignments + " WHERE id = ?");
            int index = 1;
            for (const Cell &cell : set) bindJson(update, index++, cell.value);
            update.bind(index, *jsonInteger(jsonField(local, "id")));
            update.exec();
        }
        if (!cuts.empty()) cuts.log(QString::fromStdString(uuid));
        return DocumentOutcome{!set.empty(), false, !cuts.empty()};
    }

    DocumentOutcome _insert(const std::string &uuid, const Json &document)
    {
        const QString uuidText = QString::fromStdString(uuid);
        std::vector<Cell> cells;
        SideRow signalRow, languageRow;
        Cuts cuts;
        try {
            const Json &extraction = objectPart(jsonField(document, "extraction"), "extraction", cuts);
            cells = _buildRow(uuid, document, extraction, cuts);
            signalRow = checkSideRow(_signals, objectPart(jsonField(document, "signals"), "signals", cuts), "signals");
            languageRow = checkSideRow(_language, objectPart(jsonField(extraction, "language"), "extraction.language", cuts),
                                       "extraction.language");
        } catch (const DocumentKindError &e) {
            logRestore(QStringLiteral("obs insert failed uuid=%1: %2").arg(uuidText, errorText(e)));
            return leftOut();
        }

        std::int64_t rowId = 0;
        try {
            std::string columns, placeholders;
            for (const Cell &cell : cells) {
                columns += std::string(columns.empty() ? "" : ", ") + cell.column;
                placeholders += placeholders.empty() ? "?" : ", ?";
            }
            SQLite::Statement insert(_db, "INSERT INTO health_observations (" + columns + ") VALUES (" + placeholders + ")");
            int index = 1;
            for (const Cell &cell : cells) bindJson(insert, index++, cell.value);
            insert.exec();
            rowId = _db.getLastInsertRowid();
        } catch (const std::exception &e) {
            logRestore(QStringLiteral("obs insert failed uuid=%1: %2").arg(uuidText, errorText(e)));
            return leftOut();
        }

        _writeSide(_signals, signalRow, rowId, cuts);
        _writeSide(_language, languageRow, rowId, cuts);
        if (!cuts.empty()) cuts.log(uuidText);
        return DocumentOutcome{true, false, !cuts.empty()};
    }

    void _writeSide(const SideTable &table, const SideRow &row, std::int64_t rowId, Cuts &cuts)
    {
        const QString part = QStringLiteral("%1 skipped").arg(QString::fromLatin1(table.table));
        if (row.unknownColumn) {
            cuts.add(part, QStringLiteral("no such column: %1").arg(QString::fromStdString(*row.unknownColumn)));
            return;
        }
        if (row.values.empty()) return;
        try {
            writeSideRow(_db, table.table, rowId, row.values);
        } catch (const std::exception &e) {
            cuts.add(part, errorText(e));
        }
    }

    std::vector<Cell> _buildRow(const std::string &uuid, const Json &document, const Json &extraction, Cuts &cuts) const
    {
        const Json &clip = objectPart(jsonField(document, "voice_clip"), "voice_clip", cuts);

        const Json &created = textOrNull(jsonField(document, "created_at"), "created_at");
        const Json &updated = textOrNull(jsonField(document, "updated_at"), "updated_at");
        const Json capturedAt = !created.is_null()   ? created
                                : !updated.is_null() ? updated
                                                     : Json(nowUtcText().toStdString());

        const Json &type = textOrNull(jsonField(extraction, "type"), "extraction.type");
        const Json &transcript = textOrNull(jsonField(document, "transcript"), "transcript");
        const Json &status = textOrNull(jsonField(extraction, "enrichment_status"), "extraction.enrichment_status");

        std::vector<Cell> cells = {
            {"owner_id", _ownerId.toStdString()},
            {"type", type.is_null() ? Json("note") : type},
            {"description", transcript.is_null() ? Json("") : transcript},
            {"severity", integerOrNull(jsonField(extraction, "severity"), "extraction.severity")},
        };
        for (const char *column : kExtractionTextColumns)
            cells.push_back({column, textOrNull(jsonField(extraction, column), (std::string("extraction.") + column).c_str())});
        const Json &offset = jsonField(document, "utc_offset_minutes");
        if (!offset.is_null() && !jsonInteger(offset)) cuts.wrongKind("utc_offset_minutes", "an integer", offset);
        cells.push_back({"reported_at", capturedAt});
        cells.push_back({"extracted_at", capturedAt});
        cells.push_back({"utc_offset_minutes", jsonInteger(offset) ? offset : Json()});
        cells.push_back({"enrichment_status", status.is_null() ? Json("done") : status});
        cells.push_back({"voice_clip_uploaded_at", textOrNull(jsonField(clip, "uploaded_at"), "voice_clip.uploaded_at")});
        cells.push_back({"voice_clip_bytes", integerOrNull(jsonField(clip, "bytes"), "voice_clip.bytes")});
        cells.push_back({"uuid", uuid});

        const Json &note = jsonField(document, "user_note");
        if (!note.is_null()) cells.push_back({"user_note", textOrNull(note, "user_note")});
        const Json &frames = jsonField(document, "frames");
        checkFramesKind(frames, cuts);
        if (frames.is_array() && !frames.empty()) {
            cells.push_back({"frames", encodeJson(frames)});
        } else if (nonEmptyText(frames)) {
            cells.push_back({"frames", frames});
        }
        const Json ratings = ratingsPart(jsonField(document, "marker_ratings"), cuts);
        if (!ratings.empty()) cells.push_back({"marker_ratings", encodeJson(ratings)});
        return cells;
    }

    SQLite::Database &_db;
    QString _ownerId;
    SideTable _signals;
    SideTable _language;
};

} // namespace

namespace {

// The page's transaction. SQLite rolls a whole transaction back by itself on a few errors (a
// full disk, no memory), and later statements would then each commit on their own: that is
// checked after every document, and ends the page with an error.
class PageTransaction
{
public:
    explicit PageTransaction(SQLite::Database &db) : _db(db) { _db.exec("BEGIN IMMEDIATE"); }
    PageTransaction(const PageTransaction &) = delete;
    PageTransaction &operator=(const PageTransaction &) = delete;

    // One document, all or nothing.
    template<typename Apply>
    auto document(Apply apply)
    {
        _db.exec("SAVEPOINT restore_document");
        try {
            const auto wrote = apply();
            if (_lost()) throw StoreError(StoreFailure::other, "the restore's transaction was rolled back by the database");
            _db.exec("RELEASE restore_document");
            return wrote;
        } catch (...) {
            if (!_lost()) {
                _db.exec("ROLLBACK TO restore_document");
                _db.exec("RELEASE restore_document");
            }
            throw;
        }
    }

    // Commits the documents applied so far; false when nothing of the page could be kept.
    bool keepApplied() noexcept
    {
        try {
            if (_lost()) return false;
            _db.exec("COMMIT");
            return true;
        } catch (const std::exception &e) {
            logRestore(QStringLiteral("page not committed: %1").arg(errorText(e)));
            try {
                if (!_lost()) _db.exec("ROLLBACK");
            } catch (const std::exception &) {
            }
            return false;
        }
    }

private:
    bool _lost() const { return sqlite3_get_autocommit(_db.getHandle()) != 0; }

    SQLite::Database &_db;
};

} // namespace

QCoro::Task<HydrationResult> HealthItemsRepository::hydrateObservations(std::vector<Json> documents)
{
    if (documents.empty()) co_return HydrationResult{};
    const OwnerScope owner = co_await openOwnerScope();
    Hydrator hydrator(*owner.db, owner.ownerId);

    HydrationResult result;
    std::vector<QString> clipsToDelete;
    std::exception_ptr error;
    bool kept = false;
    {
        PageTransaction page(*owner.db);
        try {
            for (const Json &document : documents) {
                std::optional<QString> clipToDelete;
                const DocumentOutcome outcome = page.document([&] { return hydrator.apply(document, &clipToDelete); });
                result.written += outcome.wrote;
                result.leftOut += outcome.leftOut;
                result.cut += outcome.cut;
                if (clipToDelete) clipsToDelete.push_back(*clipToDelete);
            }
        } catch (...) {
            // What the page applied before the error stays, as the restore expects.
            error = std::current_exception();
        }
        kept = page.keepApplied();
    }
    if (!kept) clipsToDelete.clear();
    if (!kept && !error) throw StoreError(StoreFailure::other, "the restored page could not be committed");
    // The files of the tombstoned rows, once their deletion is stored.
    for (const QString &clip : clipsToDelete) co_await removeClipFiles(clip);
    if (error) std::rethrow_exception(error);
    co_return result;
}
