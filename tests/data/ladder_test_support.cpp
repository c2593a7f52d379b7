// SPDX-License-Identifier: MIT
#include "data/ladder_test_support.h"

#include "data/app_database_schema.h"

#include <QFile>
#include <algorithm>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace LadderTest {

// Builds databases from stored SQL dumps and turns a database's structure and rows into plain
// strings, sets and maps that tests can compare with ==. A typical path loads a dump into a file,
// lets the caller upgrade it, then compares its shape with that of a newly created schema. Readers
// take an open connection and leave its contents alone; the two functions that create files open
// their own connection and close it on return. SQL errors surface as exceptions.
QString fixturePath(const char *name)
{
    return QStringLiteral(VELSA_TEST_FIXTURES_DIR "/ladder/") + QString::fromLatin1(name);
}

void givenDatabaseFromFixture(const QString &dbPath, const char *fixture, const std::string &extraSql)
{
    QFile file(fixturePath(fixture));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture " + std::string(fixture));
    // An existing file is opened, not replaced, so the path should be new or the dump runs on top
    // of what is there.
    SQLite::Database db(QFile::encodeName(dbPath).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(file.readAll().toStdString());
    // Runs after the dump, so it can change the tables and rows the dump made.
    if (!extraSql.empty()) db.exec(extraSql);
}

namespace {

std::string textOf(const SQLite::Column &column)
{
    // Keeps an absent value apart from an empty string, as with a column that has no default and
    // one whose default is empty.
    return column.isNull() ? std::string("NULL") : column.getString();
}

} // namespace

SchemaShape shapeOf(SQLite::Database &db)
{
    SchemaShape shape;
    // Names are collected first and the query is closed by its scope before the per-table
    // statements run.
    std::vector<std::string> tables;
    {
        SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (query.executeStep()) tables.push_back(query.getColumn(0).getString());
    }
    for (const std::string &table : tables) {
        // Creates the entry even for a table without foreign keys, so the table still counts in a
        // comparison.
        TableShape &t = shape.tables[table];
        SQLite::Statement info(db, "PRAGMA table_info(\"" + table + "\")");
        while (info.executeStep()) {
            // A set ignores column order, so a column appended by an upgrade matches one declared
            // mid-table. The pk number is the column's place in the primary key, 0 if it has none.
            t.columns.insert(textOf(info.getColumn("name")) + " " + textOf(info.getColumn("type")) + " notnull=" + textOf(info.getColumn("notnull")) + " default=" + textOf(info.getColumn("dflt_value")) + " pk=" + textOf(info.getColumn("pk")));
        }
        SQLite::Statement keys(db, "PRAGMA foreign_key_list(\"" + table + "\")");
        while (keys.executeStep()) {
            // The target column reads NULL when the key names just the parent table. The ON UPDATE
            // action is not recorded.
            t.foreignKeys.insert(textOf(keys.getColumn("from")) + " -> " + textOf(keys.getColumn("table")) + "(" + textOf(keys.getColumn("to")) + ") on delete " + textOf(keys.getColumn("on_delete")));
        }
    }
    SQLite::Statement indexes(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    while (indexes.executeStep()) {
        // The text is kept as SQLite stores it, so differences in spacing or letter case make two
        // indexes unequal.
        shape.indexes[indexes.getColumn(0).getString()] = indexes.getColumn(1).getString();
    }
    return shape;
}

SchemaShape freshShape(const QString &scratchDir)
{
    const QString path = scratchDir + QStringLiteral("/fresh.db");
    // A file left by an earlier call in the same directory would otherwise mix into the shape.
    QFile::remove(path);
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    AppDatabaseSchema::createAll(db);
    return shapeOf(db);
}

int userVersion(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version").getInt();
}

bool hasTable(SQLite::Database &db, const std::string &table)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    return query.executeStep();
}

std::vector<std::string> columnsOf(SQLite::Database &db, const std::string &table)
{
    std::vector<std::string> columns;
    SQLite::Statement info(db, "PRAGMA table_info(\"" + table + "\")");
    while (info.executeStep()) columns.push_back(info.getColumn("name").getString());
    return columns;
}

bool hasObject(SQLite::Database &db, const std::string &object)
{
    // For "notes.body" this looks for column body in table notes. If the table is missing its
    // column list is empty and the answer is false.
    const auto dot = object.find('.');
    if (dot == std::string::npos) return hasTable(db, object);
    const std::vector<std::string> columns = columnsOf(db, object.substr(0, dot));
    const std::string column = object.substr(dot + 1);
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

long long rowCount(SQLite::Database &db, const std::string &table)
{
    return db.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64();
}

std::vector<std::string> rowsOf(SQLite::Database &db, const std::string &table, const std::vector<std::string> &columns)
{
    std::string select = "SELECT ";
    // The inner parentheses make a std::string first, so the separator can be joined to it. At
    // least one column is needed for valid SQL.
    for (size_t i = 0; i < columns.size(); ++i) select += (i ? ", " : "") + ("\"" + columns[i] + "\"");
    // Fixes the row order, so two results can be compared directly; the table must have a rowid.
    select += " FROM \"" + table + "\" ORDER BY rowid";
    std::vector<std::string> rows;
    SQLite::Statement query(db, select);
    while (query.executeStep()) {
        std::string row;
        // Values 1, NULL and a become "1|NULL|a".
        for (int i = 0; i < query.getColumnCount(); ++i) row += (i ? "|" : "") + textOf(query.getColumn(i));
        rows.push_back(row);
    }
    return rows;
}

} // namespace LadderTest
