// SPDX-License-Identifier: MIT
// The app's command line, read before anything of the app's exists (no application object,
// window, folder, lock or usage event): --help and --version print and leave, and a line with
// an option or a word the app does not take is named on standard error with the usage. Qt's own
// options (app_options.h) pass, left in argv for the application object.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct AppCommandLine {
    enum class Action { run, help, version, refused };
    Action action = Action::run;
    QString problem;  // refused: "unknown option --bogus"
};

// `arguments` as argv holds them, the program's name first.
AppCommandLine parseAppCommandLine(const QStringList &arguments);

// What `velsa --help` prints.
QString appUsage();

// What main() does first: prints what the line asks for and gives the exit code (0 for --help
// and --version, 2 for a refused line), or none when the app is to start.
std::optional<int> answerAppCommandLine(int argc, char **argv);
