// SPDX-License-Identifier: MIT
// velsa-cli seed FILE.json: writes known check-ins into the app's database (see
// src/devtools/checkin_seed.h for the file's form) and prints their row ids.
#include "cli.h"

#include "devtools/checkin_seed.h"

#include <QFile>
#include <QFileInfo>

namespace {
const CliCommand reg({"seed", "seed FILE.json", "writes known check-ins into the app's database and prints their row ids"},
                    [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: velsa-cli seed FILE.json"));
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) co_return cliError(QStringLiteral("cannot read %1: %2").arg(args.first(), file.errorString()));
    const QByteArray text = file.readAll();
    const auto document = parseJson(std::string_view(text.constData(), size_t(text.size())));
    if (!document) co_return cliError(QStringLiteral("%1 is not valid JSON").arg(args.first()));
    try {
        const std::vector<std::int64_t> ids = co_await seedCheckIns(*document, QFileInfo(file).absolutePath());
        printJson(Json{{"seeded", ids.size()}, {"ids", ids}});
        co_return 0;
    } catch (const SeedError &e) {
        co_return cliError(QString::fromUtf8(e.what()));
    }
});
} // namespace
