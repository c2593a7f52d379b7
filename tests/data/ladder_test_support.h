// SPDX-License-Identifier: MIT
// Helpers for the upgrade tests: load an old-version dump into a file, and read back a
// database's shape (columns, foreign keys, indexes) and rows in comparable form.
#pragma once

#include <QString>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace LadderTest {

// Path of a dump in tests/fixtures/ladder.
QString fixturePath(const char *name);
// Creates the database file from the dump, then runs the extra SQL (may be empty).
void givenDatabaseFromFixture(const QString &dbPath, const char *fixture, const std::string &extraSql = {});

struct TableShape {
    std::set<std::string> columns;     // "name type notnull=1 default=... pk=1"
    std::set<std::string> foreignKeys; // "from -> table(to) on delete ..."
    bool operator==(const TableShape &) const = default;
};

struct SchemaShape {
    std::map<std::string, TableShape> tables;
    std::map<std::string, std::string> indexes; // name → CREATE text (indexes SQLite makes itself excluded)
};

SchemaShape shapeOf(SQLite::Database &db);
// The shape a fresh file gets from createAll.
SchemaShape freshShape(const QString &scratchDir);

int userVersion(SQLite::Database &db);
bool hasTable(SQLite::Database &db, const std::string &table);
std::vector<std::string> columnsOf(SQLite::Database &db, const std::string &table);
// "table" or "table.column".
bool hasObject(SQLite::Database &db, const std::string &name);
long long rowCount(SQLite::Database &db, const std::string &table);
// Every row of the table as "v1|v2|…" over the given columns, by rowid.
std::vector<std::string> rowsOf(SQLite::Database &db, const std::string &table, const std::vector<std::string> &columns);

} // namespace LadderTest
