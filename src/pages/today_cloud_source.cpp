// SPDX-License-Identifier: MIT
#include "pages/today_cloud_source.h"

TodayCloudSource &TodayCloudSource::instance()
{
    static TodayCloudSource source;
    return source;
}

QCoro::Task<std::int64_t> TodayCloudSource::pullNew()
{
    co_return 0;
}
