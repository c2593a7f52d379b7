// SPDX-License-Identifier: MIT
// velsa-cli's command line as its parser reads it: every command answers --help with its own
// usage and refuses an option it does not take, naming it, without running; and the manual page
// and the README list exactly the commands the installed velsa-cli has.
#include "support/cli_process.h"
#include "support/test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const QString kInstalledCli = QStringLiteral(VELSA_BINARY_DIR "/dist/velsa-cli");
const QString kManualPage = QStringLiteral(VELSA_BINARY_DIR "/packaging/debian/man/velsa-cli.1");
// Reached from the fixtures folder, two levels up, so moving that folder breaks this path.
const QString kReadme = QStringLiteral(VELSA_TEST_FIXTURES_DIR "/../../README.md");

// A file that cannot be opened fails the test but does not stop it: the result is then empty, and
// the parsers below find no command in it.
QString readText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}


// The synopses of `velsa-cli --help`'s command list: each entry's first line up to the two
// spaces before its summary.
QSet<QString> helpSynopses(const QString &help)
{
    QSet<QString> out;
    bool listing = false;
    for (const QString &line : help.split(u'\n')) {
        if (line == QLatin1String("commands:")) {
            listing = true;
            continue;
        }
        // An entry is indented by exactly two spaces; a deeper indent continues the entry above.
        // Dropping the indent and cutting at the next double space turns "  seed FILE.json  Some
        // text" into "seed FILE.json", so a synopsis must not contain two spaces in a row.
        if (!listing || !line.startsWith(QLatin1String("  ")) || line.startsWith(QLatin1String("   "))) continue;
        out.insert(line.mid(2).section(QStringLiteral("  "), 0, 0));
    }
    return out;
}

// Turns roff text into what a reader sees: font switches go, and escaped hyphens and backslashes
// become plain. The backslash is replaced last, because one made earlier could join a following
// hyphen and be taken for an escape: "\e-" must end as "\-", not "-".
QString unroff(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("\\\\f[BIRP]")), QString());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    return text;
}

// `name` is the words to type, such as "seed", and `synopsis` is the same words with their
// arguments, "seed FILE.json".
struct ManualCommand {
    QString name;
    QString synopsis;
};

// The manual page's COMMANDS section: each entry's tag line, the command's name in bold.
std::vector<ManualCommand> manualCommands(const QString &page)
{
    std::vector<ManualCommand> out;
    const QStringList lines = page.split(u'\n');
    const qsizetype start = lines.indexOf(QStringLiteral(".SH COMMANDS"));
    if (start < 0) return out;
    // The lazy group stops at the first return to the roman font, so "\fBseed\fR \fIFILE.json\fR"
    // gives the name "seed" and leaves the argument to the second group.
    static const QRegularExpression entry(QStringLiteral("^\\\\fB(.+?)\\\\fR(.*)$"));
    // Counts the .RS and .RE pairs that indent a block. A .TP inside such a block belongs to the
    // entry around it, so only those at depth 0 are read as commands.
    int depth = 0;
    for (qsizetype i = start + 1; i < lines.size() && !lines[i].startsWith(QLatin1String(".SH ")); ++i) {
        if (lines[i] == QLatin1String(".RS")) ++depth;
        if (lines[i] == QLatin1String(".RE")) --depth;
        if (depth != 0 || lines[i] != QLatin1String(".TP") || i + 1 >= lines.size()) continue;
        const auto match = entry.match(lines[i + 1]);
        if (match.hasMatch()) out.push_back({unroff(match.captured(1)), unroff(match.captured(1) + match.captured(2))});
    }
    return out;
}

// The README's list of commands: "- `SYNOPSIS` — what it does" in "The command line".
QSet<QString> readmeSynopses(const QString &readme)
{
    QSet<QString> out;
    const qsizetype start = readme.indexOf(QStringLiteral("\n## The command line\n"));
    if (start < 0) return out;
    // The search starts one past `start`, since at `start` itself it would find this section's own
    // heading and give an empty range.
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    static const QRegularExpression item(QStringLiteral("^- `([^`]+)` —"), QRegularExpression::MultilineOption);
    for (auto it = item.globalMatch(readme.mid(start, end - start)); it.hasNext();) out.insert(it.next().captured(1));
    return out;
}

// Sorted because a QSet has no fixed order. An empty set gives "", so comparing with "" passes
// when nothing differs and otherwise prints the stray synopses.
std::string listed(const QSet<QString> &synopses)
{
    QStringList sorted(synopses.begin(), synopses.end());
    sorted.sort();
    return sorted.join(QStringLiteral("; ")).toStdString();
}

} // namespace

TEST(CliUsage, ManualPageAndReadme_ListExactlyTheInstalledCommands)
{
    TempAppDirs dirs;
    const CliRun help = runProgramOver(kInstalledCli, {QStringLiteral("--help")}, dirs);
    ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
    const QSet<QString> installed = helpSynopses(help.out);
    // Guards the parser: if the help layout changed and few entries were found, the set
    // differences below would compare the wrong thing.
    ASSERT_GE(installed.size(), 30) << help.out.toStdString();

    QSet<QString> manual;
    for (const ManualCommand &c : manualCommands(readText(kManualPage))) manual.insert(c.synopsis);
    // A set difference shows only what its left side has in excess, so both directions are needed
    // to prove the lists equal.
    EXPECT_EQ(listed(installed - manual), "") << "only in velsa-cli --help";
    EXPECT_EQ(listed(manual - installed), "") << "only in velsa-cli(1)";

    const QSet<QString> readme = readmeSynopses(readText(kReadme));
    EXPECT_EQ(listed(installed - readme), "") << "only in velsa-cli --help";
    EXPECT_EQ(listed(readme - installed), "") << "only in README.md";

    // The developer build's velsa-cli has the same commands and seeding.
    const CliRun devHelp = runVelsaCli({QStringLiteral("--help")}, dirs);
    EXPECT_EQ(helpSynopses(devHelp.out), installed + QSet<QString>{QStringLiteral("seed FILE.json")});
}

TEST(CliUsage, EveryCommand_HelpPrintsItsUsageAndAnUnknownOptionIsRefused)
{
    TempAppDirs dirs;
    std::vector<ManualCommand> commands = manualCommands(readText(kManualPage));
    ASSERT_GE(commands.size(), 30u);
    // The manual page covers the installed program, which has no seed, so the developer build's
    // extra command is added by hand.
    commands.push_back({QStringLiteral("seed"), QStringLiteral("seed FILE.json")});
    static const QRegularExpression optionWord(QStringLiteral("--[a-z-]+"));
    for (const ManualCommand &c : commands) {
        SCOPED_TRACE(c.name.toStdString());
        // A name such as "onboarding finish" is two arguments to the program, not one with a space
        // in it.
        const QStringList name = c.name.split(u' ');

        const CliRun help = runVelsaCli(name + QStringList{QStringLiteral("--help")}, dirs);
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: velsa-cli ") + c.synopsis + u'\n')) << help.out.toStdString();
        // Every option the synopsis shows is one the parser takes.
        const QString options = help.out.mid(help.out.indexOf(QStringLiteral("\noptions:\n")));
        for (auto it = optionWord.globalMatch(c.synopsis); it.hasNext();) {
            const QString option = it.next().captured(0);
            EXPECT_TRUE(options.contains(QStringLiteral("\n  ") + option)) << option.toStdString() << " is not among\n" << options.toStdString();
        }
        EXPECT_TRUE(options.contains(QStringLiteral("\n  -h, --help"))) << help.out.toStdString();

        // The stray word comes before the bad option, so a command that takes no argument must
        // still report the option and not the word.
        const CliRun bogus = runVelsaCli(name + QStringList{QStringLiteral("x"), QStringLiteral("--bogus")}, dirs);
        EXPECT_EQ(bogus.exitCode, 2);
        EXPECT_EQ(bogus.out.toStdString(), "");
        EXPECT_TRUE(bogus.err.startsWith(QStringLiteral("velsa-cli: %1: unknown option --bogus\n").arg(c.name))) << bogus.err.toStdString();
        EXPECT_TRUE(bogus.err.contains(QStringLiteral("usage: velsa-cli ") + c.synopsis)) << bogus.err.toStdString();
    }
    // Nothing ran: no command made the store or a file.
    EXPECT_FALSE(QFile::exists(dirs.appSupport() + QStringLiteral("/quorvane_poc.db")));
}

TEST(CliUsage, RefusedLines_ExitTwoNamingTheFault)
{
    TempAppDirs dirs;
    // The command's name stands in the message only once a command has been recognised: "--bogus"
    // alone has none to show. In the third case --props is the last word, so nothing is left to be
    // its value.
    const struct {
        QStringList args;
        QString firstLine;
    } cases[] = {
        {{QStringLiteral("--bogus")}, QStringLiteral("velsa-cli: unknown option --bogus")},
        {{QStringLiteral("analyze"), QStringLiteral("-x"), QStringLiteral("a.wav")}, QStringLiteral("velsa-cli: analyze: unknown option -x")},
        {{QStringLiteral("track"), QStringLiteral("app_open"), QStringLiteral("--props")}, QStringLiteral("velsa-cli: track: --props needs a value (JSON)")},
        {{QStringLiteral("help"), QStringLiteral("frob")}, QStringLiteral("velsa-cli: unknown command: frob")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = runVelsaCli(c.args, dirs);
        EXPECT_EQ(run.exitCode, 2);
        // Only the first line is fixed here; what follows it on stderr may change freely.
        EXPECT_EQ(run.err.section(u'\n', 0, 0), c.firstLine) << run.err.toStdString();
    }
    // A word after "--" is never an option, and "help CMD" is that command's usage.
    const CliRun literal = runVelsaCli({QStringLiteral("clip-key"), QStringLiteral("--"), QStringLiteral("--not an option")}, dirs);
    EXPECT_EQ(literal.exitCode, 0) << literal.err.toStdString();
    EXPECT_TRUE(literal.out.contains(QStringLiteral("\"text\": \"--not an option\""))) << literal.out.toStdString();
    const CliRun help = runVelsaCli({QStringLiteral("help"), QStringLiteral("onboarding"), QStringLiteral("finish")}, dirs);
    EXPECT_EQ(help.exitCode, 0);
    // The space that ends the expected text requires something after the two-word name, so a bare
    // "onboarding finish" would not pass.
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: velsa-cli onboarding finish "))) << help.out.toStdString();
}
