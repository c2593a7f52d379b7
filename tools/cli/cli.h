// SPDX-License-Identifier: MIT
// velsa-cli: diagnostics over velsa_core. Each command prints JSON on stdout, logs on stderr,
// and returns its exit code (non-zero on error). Commands register themselves at start-up:
//   static const CliCommand reg{"db", "db open | db today", [](QStringList args) -> QCoro::Task<int> {...}};
#pragma once

#include "utils/text/json.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <vector>

struct CliCommand {
    using Run = std::function<QCoro::Task<int>(QStringList args)>;
    CliCommand(const char *name, const char *usage, Run run);
};

// Prints a JSON value (pretty, 2-space indent) and a line end on stdout.
void printJson(const Json &value);
// Prints "velsa-cli: message" on stderr and yields the error exit code (1).
int cliError(const QString &message);
// A WAV or Opus clip as mono float samples, its first 45 minutes at most (as the app records);
// throws std::runtime_error with a message for the user when the file cannot be read or decoded.
std::vector<float> readAudioFileForCli(const QString &path);
