// SPDX-License-Identifier: MIT
// The install's usage-event state, "analytics_state.json" in application support: the user id
// (the one identity of this install towards the cloud service: usage events, sync, clips,
// voiceprint, deletion, waitlist and the sign-in's "local_user_id" all read it here), the
// opt-out flag, the events endpoint and the application version.
// The file is one JSON object written with its keys in the order "version" (1), "user_id",
// "opt_out", "endpoint" (text or null), "app_version", replaced atomically. "install_id" is read
// in place of a missing or null "user_id". A missing, empty, unreadable or malformed file gives
// a new anonymous id (a version-4 UUID) and is rewritten.
#pragma once

#include "utils/async.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class AnalyticsStore
{
public:
    // The one loaded store over application support; concurrent first callers share the load.
    static QCoro::Task<AnalyticsStore *> instance();
    // Drops the process-wide store so the next `instance()` builds and loads a fresh one (tests).
    static void resetInstanceForTest();
    // After the account wipe: the next `instance()` loads afresh (a new user id); the old store
    // stays valid for callers that still hold it.
    static void forgetInstance();

    explicit AnalyticsStore(QString statePath);

    // Reads the state file once; a failure of the final rewrite reaches the caller.
    QCoro::Task<> load();

    // None only before a completed load.
    const std::optional<QString> &userId() const { return _userId; }
    bool optOut() const { return _optOut; }
    const std::optional<QString> &endpoint() const { return _endpoint; }
    const QString &appVersion() const { return _appVersion; }

    // Trimmed; the empty text stores none. Always rewrites the file.
    QCoro::Task<> setEndpoint(QString value);
    // Rewrites the file only when the version changes.
    QCoro::Task<> setAppVersion(QString value);
    // Replaces the user id by the trimmed id when that is non-empty and different (restore
    // after a sign-in); otherwise writes nothing.
    QCoro::Task<> adoptUserId(QString id);

    const QString &statePath() const { return _statePath; }

private:
    QCoro::Task<> _load();
    void _readFile();
    void _write() const;

    QString _statePath;
    std::optional<QString> _userId;
    bool _optOut = false;
    std::optional<QString> _endpoint;
    QString _appVersion;
    bool _loaded = false;
    SharedRequest<void> _loading;
};
