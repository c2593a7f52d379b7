// SPDX-License-Identifier: MIT
// The signed-in account's bearer token and user id, kept in "auth_store.json" in application
// support (a JSON object of text values: "auth_token", "auth_email", "auth_user_id").
// The file is owner-only (0600) from the moment it exists, and its folder is set to 0700.
// A file that cannot be read (not JSON, not an object, a token, address or id that is not
// text) is logged and kept aside as "auth_store.json.bad-<time>": the install is signed out.
// "auth_install.marker" tells a fresh install: without it, `load` clears the store first.
// Tokens are never logged. All calls run on the event loop thread.
#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

// What a successful verification stores.
struct AuthSession {
    QString email;  // trimmed, lower case
    QString token;
    QString userId;
};

class StateFile;

class AuthTokenStore
{
public:
    // The process-wide store over the application-support folder, created (not loaded) on first use.
    static AuthTokenStore &instance();
    // Drops the process-wide store so the next `instance()` is fresh (tests).
    static void resetInstanceForTest();

    // A store over `folder` (tests build one over a temporary folder).
    explicit AuthTokenStore(QString folder);

    // Once per process: the fresh-install rule, then the stored session. Never throws.
    QCoro::Task<> load();
    // Sets the session in memory, then writes the three keys; write failures are logged.
    QCoro::Task<> save(AuthSession session);
    // Forgets the session in memory and removes the three keys from the file.
    QCoro::Task<> clear();
    // Forgets the session in memory only, and reads the file afresh at the next use: another
    // process's account wipe has emptied it.
    void forget();

    bool isSignedIn() const { return token && !token->isEmpty(); }

    std::optional<QString> token;
    std::optional<QString> userId;

    QString storePath() const { return _file(QStringLiteral("auth_store.json")); }
    QString markerPath() const { return _file(QStringLiteral("auth_install.marker")); }

private:
    QString _file(const QString &name) const { return _folder + u'/' + name; }
    StateFile _storeFile() const;
    const QMap<QString, QString> &_loadFileStore();
    void _flushFileStore(QMap<QString, QString> map);
    std::optional<QString> _read(const QString &key);
    void _write(const QString &key, const QString &value);
    void _delete(const QString &key);

    QString _folder;
    bool _loaded = false;
    std::optional<QMap<QString, QString>> _fileStore;
};
