// SPDX-License-Identifier: MIT
// velsa-cli: diagnostics over velsa_core. Each command prints JSON on stdout, logs on stderr,
// and returns its exit code (non-zero on error). Commands register themselves at start-up with
// what the parser, the usage and the manual page need:
//   static const CliCommand reg{{"vad", "vad FILE", "the speech window of a clip"},
//                               [](CliArgs args) -> QCoro::Task<int> {...}};
// The command line is parsed before a command runs: `velsa-cli CMD --help` prints its usage, and
// an option the command does not declare is refused (exit 2) without running it.
//
// velsa-cli links none of the screens' libraries (Qt Gui, Qml, Quick, Multimedia). A command
// whose file needs them is built into the helper program velsa-cli-ui instead: velsa-cli knows
// it from a table the helper writes at build time (`velsa-cli-ui --command-table FILE`), parses
// its line as its own and then runs the helper in its place, with the same arguments and
// environment.
#pragma once

#include "utils/text/json.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One option of a command: "--name VALUE" when it has a value name, else a switch "--name".
struct CliOption {
    const char *name;
    const char *valueName;  // nullptr for a switch
    const char *description;
};

// What a command was given after its name: the words that are not options, and the options.
struct CliArgs {
    QStringList positional;
    QHash<QString, QStringList> options;  // every value given, in order; a switch has none

    bool isSet(const char *name) const { return options.contains(QLatin1String(name)); }
    // The last value given, or none.
    std::optional<QString> value(const char *name) const;
    QStringList values(const char *name) const { return options.value(QLatin1String(name)); }
};

struct CliCommandInfo {
    const char *name;      // "analyze", or two words ("onboarding finish")
    const char *synopsis;  // what follows "velsa-cli ": "analyze FILE [--no-affect]"
    const char *summary;   // one line: what the command prints or does
    std::vector<CliOption> options = {};
    // Paints or shows a window: runs in a GUI application (fonts, a platform plugin); every
    // other command runs without one.
    bool gui = false;
};

struct CliCommand {
    using Run = std::function<QCoro::Task<int>(CliArgs args)>;
    CliCommand(CliCommandInfo info, Run run);
    // A command of the helper program (the generated table's entries).
    explicit CliCommand(CliCommandInfo info);
};

// Every registered command, sorted by name (the usage, the manual page).
std::vector<const CliCommandInfo *> cliCommands();

// Prints a JSON value (pretty, 2-space indent) and a line end on stdout.
void printJson(const Json &value);
// Prints "velsa-cli: message" on stderr and yields the error exit code (1).
int cliError(const QString &message);
// A WAV or Opus clip as mono float samples, its first 45 minutes at most (as the app records);
// throws std::runtime_error with a message for the user when the file cannot be read or decoded.
std::vector<float> readAudioFileForCli(const QString &path);

// The manual page `page` ("velsa" or "velsa-cli") in roff; empty for another name.
std::string cliManualPage(const QString &page);

class QCoreApplication;
// The application a command runs in: a QCoreApplication, or in velsa-cli-ui a QGuiApplication for
// a command that paints (cli_application.cpp, cli_application_gui.cpp).
std::unique_ptr<QCoreApplication> makeCliApplication(const CliCommandInfo &info, int &argc, char **argv);
