// SPDX-License-Identifier: MIT
// `insights detail` and `insights compare`: what the dimension detail and compare pages show.
#pragma once

#include "cli.h"

#include <QCoroTask>
#include <QStringList>

// `words`: what follows "detail"; the options are the command's.
QCoro::Task<int> insightsDetail(QStringList words, CliArgs options, double width);
QCoro::Task<int> insightsCompare(CliArgs options);
