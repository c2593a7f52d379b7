// SPDX-License-Identifier: MIT
// `insights detail` and `insights compare`: what the dimension detail and compare pages show.
#pragma once

#include <QCoroTask>
#include <QStringList>

QCoro::Task<int> insightsDetail(QStringList args, double width);
QCoro::Task<int> insightsCompare(QStringList args);
