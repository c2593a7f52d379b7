// SPDX-License-Identifier: MIT
// The install's usage-event state, "analytics_state.json" in application support: the user id
// (the install's identity towards the cloud service; everything reads it through
// `AccountIdentity`), the opt-out flag, the events endpoint and the application version.
// The file is one JSON object written with its keys in the order "version" (1), "user_id",
// "opt_out", "endpoint" (text or null), "app_version", replaced atomically. "install_id" is read
// in place of a missing or null "user_id". A missing or empty file, or one without an id, gets
// a new id (`AccountIdentity::idForNewState`: the signed-in account's, else a version-4 UUID)
// and is rewritten. An unreadable file (not JSON, not an object, a value of the wrong type) is
// logged and kept aside, and the state starts over with such a new id.
#pragma once

#include "utils/async/async.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class StateFile;

class AnalyticsStore
{
public:
    // The one loaded store over application support; concurrent first callers share the load.
    static QCoro::Task<AnalyticsStore *> instance();
    // Drops the process-wide store so the next `instance()` builds and loads a fresh one (tests).
    static void resetInstanceForTest();
    // After the account wipe (`AccountIdentity::forget`): the next `instance()` loads afresh (a
    // new user id); the old store stays valid for callers that still hold it.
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
    // The user id the state file holds now, read without changing anything (another process on
    // the same folder may have replaced or removed it since the load): none when the file is
    // missing, unreadable or holds no id.
    std::optional<QString> storedUserId() const;

private:
    QCoro::Task<> _load();
    StateFile _file() const;
    // False when the file is unreadable (logged and kept aside).
    bool _readFile();
    void _write() const;

    QString _statePath;
    std::optional<QString> _userId;
    bool _optOut = false;
    std::optional<QString> _endpoint;
    QString _appVersion;
    bool _loaded = false;
    SharedRequest<void> _loading;
};
