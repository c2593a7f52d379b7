// SPDX-License-Identifier: MIT
#include "services/update/auto_update_service.h"

#include "platform/update/update_facility.h"
#include "services/cloud/cloud_config.h"
#include "services/sync/sync_state.h"
#include "utils/diagnostics/log.h"

namespace {
// Both the read and the write of the choice go through this key; with another text the saved
// choices would no longer be found, and a missing row counts as on.
const QString kKey = QStringLiteral("auto_update_enabled");
} // namespace

QString AutoUpdateService::feedUrl()
{
    return withoutTrailingSlash(cloudSiteBase()) + QStringLiteral("/downloads/mac/appcast.xml");
}

QCoro::Task<bool> AutoUpdateService::isEnabled()
{
    const std::optional<QString> value = co_await SyncState::setting(kKey);
    // With no row the optional is empty and so differs from "0", which makes a fresh store answer
    // true.
    co_return value != QStringLiteral("0");
}

QCoro::Task<> AutoUpdateService::_applyInterval(bool on)
{
    co_await UpdateFacility::instance().setScheduledCheckInterval(on ? kIntervalSeconds : 0);
}

QCoro::Task<> AutoUpdateService::init()
{
    // With the cloud off (an empty service address) the feed is never read either.
    if (cloudApiBase().isEmpty()) {
        co_await _applyInterval(false);
        co_return;
    }
    // The address is set before the interval and the check, since both lead to a read of the feed.
    co_await UpdateFacility::instance().setFeedUrl(QUrl(feedUrl()));
    bool on = true;
    try {
        on = co_await isEnabled();
    } catch (const std::exception &e) {
        // A store that cannot be read (damaged, locked) is the machine's state: the default holds.
        logWarning("⚠️", "update", QStringLiteral("the automatic-update setting could not be read — it stays on: %1").arg(QString::fromUtf8(e.what())));
    }
    co_await _applyInterval(on);
    if (on) co_await UpdateFacility::instance().checkForUpdatesInBackground();
}

QCoro::Task<> AutoUpdateService::setEnabled(bool on)
{
    // Saved first: if the store throws, the schedule stays as it was.
    co_await SyncState::setSetting(kKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    // With an empty service address, turning updates on stores "1" yet sets the interval to 0.
    const bool checks = on && !cloudApiBase().isEmpty();
    co_await _applyInterval(checks);
    if (checks) co_await UpdateFacility::instance().checkForUpdatesInBackground();
}
