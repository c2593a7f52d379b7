// SPDX-License-Identifier: MIT
// velsa-cli db open | db today
#include "cli.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"

#include <SQLiteCpp/Database.h>

#if __has_include("cmd_db_today.h")
#include "cmd_db_today.h"
#define VELSA_HAS_DB_TODAY 1
#endif

namespace {
QCoro::Task<int> dbOpen()
{
    SQLite::Database *db = co_await AppDatabase::instance().db();
    const QString owner = co_await OwnerProfileService().ensureOwnerId();
    Json out;
    out["path"] = AppDatabase::path().toStdString();
    out["user_version"] = db->execAndGet("PRAGMA user_version").getInt();
    out["owner_id"] = owner.toStdString();
    printJson(out);
    co_return 0;
}

const CliCommand reg{{"db", "db open | db today", "opens the store (path, schema version, owner id), or lists today's check-ins"},
                     [](CliArgs cli) -> QCoro::Task<int> {
                         QStringList args = cli.positional;
                         // Both only read (an open that upgrades the schema checks the whole file).
                         AppDatabase::instance().setDamageCheck(AppDatabase::DamageCheck::headerAndSchema);
                         const QString sub = args.isEmpty() ? QString() : args.takeFirst();
                         if (sub == QLatin1String("open")) co_return co_await dbOpen();
#ifdef VELSA_HAS_DB_TODAY
                         if (sub == QLatin1String("today")) co_return co_await runDbToday(args);
#endif
                         if (sub.isEmpty()) co_return cliError(QStringLiteral("db needs a subcommand: db open | db today"));
                         co_return cliError(QStringLiteral("unknown db subcommand: %1 (db open | db today)").arg(sub));
                     }};
} // namespace
