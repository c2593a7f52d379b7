// SPDX-License-Identifier: MIT
#include "data/schema_ladder.h"

#include <stdexcept>
#include <string>

void upgradeSchema(SQLite::Database &, int fromVersion, const QString &)
{
    throw std::runtime_error("database schema version " + std::to_string(fromVersion)
                             + " cannot be upgraded by this build; the file was left unchanged");
}
