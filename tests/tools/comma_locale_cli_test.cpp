// SPDX-License-Identifier: MIT
// velsa-cli started under a comma-decimal locale (LANG and LC_ALL de_DE.UTF-8, from which Qt
// sets the C library's locale) writes the numbers it stores, sends and shows exactly as under
// the C locale.
#include "support/cli_process.h"
#include "support/comma_decimal_locale.h"
#include "utils/text/json.h"
#include "utils/text/time.h"
#include "support/json_printer.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace {

// Runs velsa-cli as a child process under a chosen locale and checks that no decimal comma gets
// into its numbers. One test compares the output of qualify under the comma locale with a stored
// file. The other seeds the same document into two fresh installs, one per locale, runs the same
// insights commands on both and compares their output pair by pair. It then checks the form of the
// comma run's figures, since two equal outputs could share a wrong format.
const QString kData = QStringLiteral(VELSA_TEST_FIXTURES_DIR "/cli/");
const QString kNow = QStringLiteral("2026-03-15T12:00:00Z");

CliRun runCli(const QStringList &args, const TempAppDirs &dirs, bool commaLocale)
{
    // The locale belongs to the child's environment, so the test process keeps its own. TZ is
    // fixed in both arms, which leaves the locale as the one difference between two runs.
    return runProgramOver(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args, dirs, [commaLocale](QProcessEnvironment &env) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        if (commaLocale) {
            CommaDecimalLocale::applyTo(env);
        } else {
            env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        }
    });
}

// Two weeks, two check-ins a day, with markers that move together and apart.
Json seedDocument()
{
    Json checkins = Json::array();
    const QDateTime now = QDateTime::fromString(kNow, Qt::ISODate);
    // For k = 0 and 1 the times are one and six hours before noon, so the entries run from 2 March
    // 11:00 and 06:00 to 15 March 11:00 and 06:00, 28 in all.
    for (int day = 13; day >= 0; --day)
        for (int k = 0; k < 2; ++k) {
            Json frames = Json::array();
            // Energy always ends in .5, so the document holds real decimals: day 13, k 0, f 0
            // gives 48.5 + 65 % 11 = 58.5, and stress 40 + 39 % 23 = 56.
            for (int f = 0; f < 5; ++f)
                frames.push_back({{"t", f * 10000},
                                  {"m", {{"stress", 40 + (f * 7 + day * 3 + k) % 23}, {"confidence", 55 + (f * 5 + day) % 7}, {"energy", 48.5 + (f * 3 + day * 5 + k) % 11}, {"breathing", 50 + f}}}});
            checkins.push_back({{"reported_at", formatUtc(now.addDays(-day).addSecs(-3600 * (1 + 5 * k))).toStdString()},
                                {"frames", std::move(frames)}});
        }
    return Json{{"checkins", checkins}};
}

} // namespace

TEST(CommaLocaleCli, Qualify_CommaDecimalLocale_TheStoredTextOfTheCLocale)
{
    if (!CommaDecimalLocale::available()) VELSA_SKIP_WITHOUT_INSTALL("no comma-decimal locale (de_DE.UTF-8); scripts/setup.sh generates it");
    TempAppDirs dirs;
    const CliRun run = runCli({QStringLiteral("qualify"), QStringLiteral("--duration-ms"), QStringLiteral("360000"),
                               kData + QStringLiteral("frames.json"), QStringLiteral("--previous"), kData + QStringLiteral("previous.json")},
                              dirs, true);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile expected(kData + QStringLiteral("qualify_expected.json"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(run.out.trimmed().toStdString(), expected.readAll().trimmed().toStdString());
}

TEST(CommaLocaleCli, Insights_CommaDecimalLocale_SameMatrixValuesAndCellTexts)
{
    if (!CommaDecimalLocale::available()) VELSA_SKIP_WITHOUT_INSTALL("no comma-decimal locale (de_DE.UTF-8); scripts/setup.sh generates it");
    const QStringList commands[] = {
        {QStringLiteral("insights"), QStringLiteral("matrix"), QStringLiteral("--now"), kNow},
        {QStringLiteral("insights"), QStringLiteral("chart"), QStringLiteral("matrix"), QStringLiteral("--now"), kNow},
        {QStringLiteral("insights"), QStringLiteral("triage"), QStringLiteral("--now"), kNow},
    };
    std::vector<QString> outputs[2];
    for (const bool comma : {false, true}) {
        // Each locale gets its own directories, so the second seed does not add to the first one's
        // store.
        TempAppDirs dirs;
        const QString seedFile = dirs.root() + QStringLiteral("/seed.json");
        QFile file(seedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(seedDocument().dump()));
        // Closing flushes the text to disk before the child process reads it.
        file.close();
        const CliRun seeded = runCli({QStringLiteral("seed"), seedFile}, dirs, comma);
        ASSERT_EQ(seeded.exitCode, 0) << seeded.err.toStdString();
        for (const QStringList &args : commands) {
            const CliRun run = runCli(args, dirs, comma);
            // A failed command does not end the loop, and its output is still pushed, so the
            // indexes below match the commands in both lists.
            EXPECT_EQ(run.exitCode, 0) << args.join(u' ').toStdString() << ": " << run.err.toStdString();
            outputs[comma].push_back(run.out);
        }
    }
    for (std::size_t i = 0; i < std::size(commands); ++i)
        EXPECT_EQ(outputs[1][i].toStdString(), outputs[0][i].toStdString()) << commands[i].join(u' ').toStdString();

    // The figures themselves: two decimals, the cells' text without a leading zero.
    const auto matrix = parseJson(outputs[1][0].toStdString());
    ASSERT_TRUE(matrix && matrix->is_array());
    int offDiagonal = 0;
    for (const Json &row : *matrix)
        for (const Json &r : row) {
            // The tolerance absorbs binary rounding: 0.29 * 100 is not exactly 29 as a double.
            EXPECT_LT(std::fabs(r.get<double>() * 100 - std::round(r.get<double>() * 100)), 1e-9) << r.dump();
            if (std::fabs(r.get<double>()) < 1) ++offDiagonal;
        }
    // Without a value below 1 in size, a matrix that is empty or all ones would pass the loop.
    EXPECT_GT(offDiagonal, 0);
    const auto chart = parseJson(outputs[1][1].toStdString());
    ASSERT_TRUE(chart && chart->contains("ops"));
    // Accepts "+.35", "-.07" and "1.00"; refuses "0.35" and ",35".
    const QRegularExpression cell(QStringLiteral("^[+-]?(\\.\\d\\d|1\\.00)$"));
    int cells = 0;
    for (const Json &op : (*chart)["ops"]) {
        if (!op.contains("text")) continue;
        const QString text = QString::fromStdString(op["text"].get<std::string>());
        if (text.front().isLetter() || text == QStringLiteral("—")) continue;  // the axis names, the diagonal
        EXPECT_TRUE(cell.match(text).hasMatch()) << text.toStdString();
        ++cells;
    }
    // Seven markers give 7 * 7 - 7 = 42 cells off the diagonal; the count also fails if no text
    // was checked.
    EXPECT_EQ(cells, 42);
}
