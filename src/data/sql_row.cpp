// SPDX-License-Identifier: MIT
#include "data/sql_row.h"

#include "models/json_values.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>

// Carries values between SQLite and JSON in both directions and builds the small pieces of SQL and
// JSON text this needs. Reading follows the storage type of each value rather than the column's
// declared type, so one column may give different JSON types from row to row. readRows steps the
// statement and hands each row to readRow, which needs a statement already standing on a row.
// Binding is narrower than reading: a blob is read as JSON binary, but bindJson refuses it.
Json readRow(const SQLite::Statement &statement)
{
    Json row = Json::object();
    for (int i = 0; i < statement.getColumnCount(); ++i) {
        const SQLite::Column column = statement.getColumn(i);
        const std::string name = statement.getColumnName(i);
        if (column.isNull()) {
            row[name] = nullptr;
        } else if (column.isInteger()) {
            row[name] = column.getInt64();
        } else if (column.isFloat()) {
            row[name] = column.getDouble();
        } else if (column.isText()) {
            row[name] = column.getString();
        } else {
            const auto *bytes = static_cast<const std::uint8_t *>(column.getBlob());
            row[name] = Json::binary(std::vector<std::uint8_t>(bytes, bytes + column.getBytes()));
        }
    }
    return row;
}

// Starts with the next step, so a row the caller has already stepped to is not included. No rows
// give an empty vector.
std::vector<Json> readRows(SQLite::Statement &statement)
{
    std::vector<Json> rows;
    while (statement.executeStep()) rows.push_back(readRow(statement));
    return rows;
}

void bindJson(SQLite::Statement &statement, int index, const Json &value)
{
    if (value.is_null()) {
        statement.bind(index);
    } else if (value.is_number_integer()) {
        // is_number_integer also accepts unsigned values, which may exceed int64; the checked
        // conversion stops them from wrapping to negative numbers.
        const auto integer = jsonInteger(value);
        if (!integer) throw std::invalid_argument("integer out of range");
        statement.bind(index, *integer);
    } else if (value.is_number_float()) {
        statement.bind(index, value.get<double>());
    } else if (value.is_string()) {
        statement.bind(index, value.get_ref<const std::string &>());
    } else {
        throw std::invalid_argument(std::string("cannot store a JSON ") + value.type_name());
    }
}

void bindText(SQLite::Statement &statement, int index, const QString &value)
{
    statement.bind(index, value.toStdString());
}

// An absent value is stored as NULL, a present but empty one as empty text, so queries can tell
// the two apart.
void bindOptionalText(SQLite::Statement &statement, int index, const std::optional<QString> &value)
{
    if (value) {
        statement.bind(index, value->toStdString());
    } else {
        statement.bind(index);
    }
}

std::vector<TableColumn> readTableColumns(SQLite::Database &db, const char *table)
{
    SQLite::Statement pragma(db, "PRAGMA table_info(" + quoteIdentifier(table) + ")");
    std::vector<TableColumn> columns;
    while (pragma.executeStep()) columns.push_back({pragma.getColumn(1).getString(), pragma.getColumn(2).getString()});
    return columns;
}

std::string quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        // Doubling an inner quote keeps it from ending the identifier: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string encodeJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
