// SPDX-License-Identifier: MIT
#include "services/cloud/cloud_config.h"

#ifndef VELSA_API_BASE_DEFAULT
#define VELSA_API_BASE_DEFAULT "http://127.0.0.1:8787/api/v1"
#endif
#ifndef VELSA_SITE_BASE_DEFAULT
#define VELSA_SITE_BASE_DEFAULT "http://127.0.0.1:8787"
#endif

namespace {
QString setting(const char *envName, const char *buildDefault)
{
    if (qEnvironmentVariableIsSet(envName)) return qEnvironmentVariable(envName).trimmed();
    return QString::fromUtf8(buildDefault);
}
} // namespace

QString cloudApiBase()
{
    return setting("VELSA_API_BASE", VELSA_API_BASE_DEFAULT);
}

QString cloudSiteBase()
{
    return setting("VELSA_SITE_BASE", VELSA_SITE_BASE_DEFAULT);
}

QString withoutTrailingSlash(QString address)
{
    if (address.endsWith(u'/')) address.chop(1);
    return address;
}
