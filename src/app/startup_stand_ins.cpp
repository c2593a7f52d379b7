// SPDX-License-Identifier: MIT
#include "app/startup_stand_ins.h"

#include "utils/log.h"

namespace {
// A base address is stored without one trailing "/".
QString trimmedBase(QString base)
{
    if (base.endsWith(u'/')) base.chop(1);
    return base;
}
} // namespace

void CloudServiceStandIn::configure(std::string_view service, const QString &baseAddress)
{
    logLine("☁️", "sync", QStringLiteral("%1 configured for %2 (not built yet)")
                             .arg(QString::fromUtf8(service.data(), qsizetype(service.size())), trimmedBase(baseAddress)));
}
