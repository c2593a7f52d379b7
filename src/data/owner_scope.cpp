// SPDX-License-Identifier: MIT
#include "data/owner_scope.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"

#include <string>

// Pairs the database connection with the owner id, then reads single check-in columns through
// both, so another owner's row looks just like a missing one.
QCoro::Task<OwnerScope> openOwnerScope()
{
    OwnerScope scope;
    scope.db = co_await AppDatabase::instance().db();
    scope.ownerId = co_await OwnerProfileService().ensureOwnerId();
    co_return scope;
}

std::optional<Json> OwnerScope::checkInColumn(std::int64_t id, const char *column) const
{
    // A column name cannot be a bound parameter, so it is quoted into the text.
    const std::string sql = "SELECT " + quoteIdentifier(column) + " FROM health_observations WHERE id = ? AND owner_id = ? LIMIT 1";
    SQLite::Statement query = prepare(sql.c_str(), id, ownerId);
    if (!query.executeStep()) return std::nullopt;
    return readRow(query)[column];
}
