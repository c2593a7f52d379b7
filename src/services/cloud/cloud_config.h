// SPDX-License-Identifier: MIT
// Addresses of the makers' cloud service. Both are build settings (CMake VELSA_API_BASE and
// VELSA_SITE_BASE) that the environment variables of the same names override at run time.
#pragma once

#include <QString>

#include <optional>

// The service base address, e.g. "http://127.0.0.1:8787/api/v1" (its path ends in "/api/v1");
// empty when the setting is empty, which means the cloud is off (logged once per process).
QString cloudApiBase();
// The makers' site (waitlist, update feed), e.g. "http://127.0.0.1:8787".
QString cloudSiteBase();
// The build settings themselves, what the two above give when the environment is silent.
QString cloudApiBaseDefault();
QString cloudSiteBaseDefault();
// The address with one trailing "/" removed, as every service's `configure` stores it.
QString withoutTrailingSlash(QString address);
// What a service's `configure` stores: the address trimmed, less one trailing "/"; none when
// that leaves nothing (not configured: the service sends nothing).
std::optional<QString> configuredBase(const QString &address);

// Where a cloud service keeps its base address: none until configured, and none when the
// address leaves nothing (not configured: the service sends nothing). It reads as the
// std::optional<QString> it holds.
class CloudBase
{
public:
    // From the settings: cloudApiBase().
    void configure();
    // As configuredBase(address) makes it.
    void configure(const QString &address);
    void reset() { _address.reset(); }

    const std::optional<QString> &address() const { return _address; }
    operator const std::optional<QString> &() const { return _address; }
    explicit operator bool() const { return _address.has_value(); }
    const QString &operator*() const { return *_address; }

private:
    std::optional<QString> _address;
};
