// SPDX-License-Identifier: MIT
// The user's choice of automatic updates (the `sync_state` row "auto_update_enabled": no row or
// anything but "0" is on) and the self-update facility's configuration: the feed address, a
// check every 21600 s when on (0, no scheduled checks, when off) and a check right away when on.
// With the cloud off (VELSA_API_BASE empty) the choice is kept but nothing is checked.
// Errors of the database or the facility reach the caller.
#pragma once

#include <QCoroTask>
#include <QString>

class AutoUpdateService
{
public:
    static QCoro::Task<> init();
    static QCoro::Task<bool> isEnabled();
    static QCoro::Task<> setEnabled(bool on);

    static QCoro::Task<> _applyInterval(bool on);
    // "{site}/downloads/mac/appcast.xml".
    static QString feedUrl();

    static constexpr int kIntervalSeconds = 21600;
};
