// SPDX-License-Identifier: MIT
// Upgrades a database file from an older schema version to the current one. Runs inside the
// open's exclusive transaction: an error rolls everything back.
#pragma once

#include <QString>

namespace SQLite {
class Database;
}

void upgradeSchema(SQLite::Database &db, int fromVersion, const QString &ownerId);
