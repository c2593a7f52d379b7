// SPDX-License-Identifier: MIT
// The self-update facility: a feed address, a scheduled check interval and a background check.
// `instance()` is the appcast reader unless a test put a fake in its place.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

class UpdateFacility
{
public:
    virtual ~UpdateFacility() = default;

    static UpdateFacility &instance();
    // Replaces the process-wide facility (none: back to the appcast reader). Not owned.
    static void setInstanceForTest(UpdateFacility *facility);

    virtual QCoro::Task<> setFeedUrl(QUrl url) = 0;
    // Whole seconds; 0 turns scheduled checks off.
    virtual QCoro::Task<> setScheduledCheckInterval(int seconds) = 0;
    // Starts a check in the background and returns; its outcome is the facility's to report.
    virtual QCoro::Task<> checkForUpdatesInBackground() = 0;
};
