// SPDX-License-Identifier: MIT
// DashboardSourceLoader builds the dashboard's DashboardSource: the owner's check-ins of the last
// 90 days, each frame of a check-in's session frames one marker window; a check-in without
// frames scored once from its stored features against a baseline of all 90 days. Reads only. Bad rows are left out one by
// one; a failure to open the database, get the owner id or run the query fails the load.
#pragma once

#include "services/dashboard/dashboard_source.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class DashboardSourceLoader
{
public:
    QCoro::Task<DashboardSource> load() const;

    // YYYY-MM-DD of a local time (year padded to 4 digits).
    static QString _localDay(const QDateTime &localTime);
};
