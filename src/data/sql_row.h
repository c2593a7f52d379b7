// SPDX-License-Identifier: MIT
// Moving values between SQLite statements and JSON: rows read as objects keyed by column name
// (integers as integers, reals as doubles, text as text, NULL as null), JSON scalars bound as
// statement arguments.
#pragma once

#include "utils/text/json.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// The current row of a stepped statement.
Json readRow(const SQLite::Statement &statement);
// Every row of the statement, stepping it to the end.
std::vector<Json> readRows(SQLite::Statement &statement);

// Binds null, an integer, a double or text. Throws std::invalid_argument for booleans, objects,
// arrays and integers beyond int64: such values are never stored.
void bindJson(SQLite::Statement &statement, int index, const Json &value);
void bindText(SQLite::Statement &statement, int index, const QString &value);
void bindOptionalText(SQLite::Statement &statement, int index, const std::optional<QString> &value);

// One column of a table as PRAGMA table_info reports it.
struct TableColumn {
    std::string name;
    std::string declaredType;
};
// The table's real columns, read at run time (upgraded files may have more than a fresh one).
std::vector<TableColumn> readTableColumns(SQLite::Database &db, const char *table);

// An identifier in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

// JSON text for storing; invalid UTF-8 is replaced rather than thrown on.
std::string encodeJson(const Json &value);
