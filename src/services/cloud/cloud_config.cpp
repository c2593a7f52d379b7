// SPDX-License-Identifier: MIT
#include "services/cloud/cloud_config.h"

#include "utils/diagnostics/log.h"

#include <atomic>

#ifndef VELSA_API_BASE_DEFAULT
#define VELSA_API_BASE_DEFAULT "http://127.0.0.1:8787/api/v1"
#endif
#ifndef VELSA_SITE_BASE_DEFAULT
#define VELSA_SITE_BASE_DEFAULT "http://127.0.0.1:8787"
#endif

namespace {
QString setting(const char *envName, const char *buildDefault)
{
    // A variable that is set but empty counts as an answer: it yields an empty string, not the
    // build default, so the environment can switch the service off.
    if (qEnvironmentVariableIsSet(envName)) return qEnvironmentVariable(envName).trimmed();
    return QString::fromUtf8(buildDefault);
}
} // namespace

QString cloudApiBase()
{
    const QString base = setting("VELSA_API_BASE", VELSA_API_BASE_DEFAULT);
    static std::atomic_bool told{false};
    // The emptiness test comes first, so only an empty address sets the flag; exchange then lets
    // one caller log, even when several threads ask together.
    if (base.isEmpty() && !told.exchange(true)) logInfo("☁️", "cloud", "VELSA_API_BASE is empty: cloud services are off");
    return base;
}

QString cloudSiteBase()
{
    return setting("VELSA_SITE_BASE", VELSA_SITE_BASE_DEFAULT);
}

QString cloudApiBaseDefault()
{
    return QString::fromUtf8(VELSA_API_BASE_DEFAULT);
}

QString cloudSiteBaseDefault()
{
    return QString::fromUtf8(VELSA_SITE_BASE_DEFAULT);
}

QString withoutTrailingSlash(QString address)
{
    if (address.endsWith(u'/')) address.chop(1);
    return address;
}

std::optional<QString> configuredBase(const QString &address)
{
    const QString base = withoutTrailingSlash(address.trimmed());
    if (base.isEmpty()) return std::nullopt;
    return base;
}

void CloudBase::configure()
{
    configure(cloudApiBase());
}

void CloudBase::configure(const QString &address)
{
    _address = configuredBase(address);
}
