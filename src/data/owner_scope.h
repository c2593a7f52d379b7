// SPDX-License-Identifier: MIT
// The repositories' common start: the app database and the install's owner id (every read and
// write of check-ins is scoped to it), and statements prepared with their values bound in
// order: QString as text, optional QString as text or NULL, Json as bindJson does, anything
// else as SQLiteCpp binds it.
#pragma once

#include "data/sql_row.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <type_traits>

template<typename T>
void bindValue(SQLite::Statement &statement, int index, const T &value)
{
    if constexpr (std::is_same_v<T, QString>) {
        bindText(statement, index, value);
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        bindOptionalText(statement, index, value);
    } else if constexpr (std::is_same_v<T, Json>) {
        bindJson(statement, index, value);
    } else {
        statement.bind(index, value);
    }
}

struct OwnerScope {
    SQLite::Database *db = nullptr;
    QString ownerId;

    // `sql` with values[0] bound to the first "?", and so on.
    template<typename... Values>
    SQLite::Statement prepare(const char *sql, const Values &...values) const
    {
        SQLite::Statement statement(*db, sql);
        int index = 0;
        (bindValue(statement, ++index, values), ...);
        return statement;
    }

    // One column (a name from the code, never from input) of the owner's check-in `id`, as
    // readRow gives it; none when the owner has no such check-in.
    std::optional<Json> checkInColumn(std::int64_t id, const char *column) const;
};

// Opens the app database, then reads the owner id. Errors of either reach the caller.
QCoro::Task<OwnerScope> openOwnerScope();
