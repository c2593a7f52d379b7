// SPDX-License-Identifier: MIT
// velsa-cli db today: today's check-ins of this install's owner as a JSON array, newest first.
#pragma once

#include <QCoroTask>
#include <QStringList>

QCoro::Task<int> runDbToday(QStringList args);
