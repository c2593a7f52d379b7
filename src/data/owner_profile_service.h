// SPDX-License-Identifier: MIT
// The install's owner id: 16 secure-random bytes as unpadded base64url (22 characters), kept in
// "owner_profile.json" in application support. Every check-in row carries it and every read of
// check-ins filters on it. The id never leaves the device.
// A file without an id takes the legacy keychain item, or else the one owner id the stored rows
// share; only then is a new id made. A damaged file (not JSON, not an object, an "owner_uuid"
// that is not text) is logged and kept aside as "owner_profile.json.bad-<time>".
#pragma once

#include "platform/system/keychain.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class OwnerProfileService
{
public:
    OwnerProfileService();
    explicit OwnerProfileService(std::shared_ptr<Keychain> keychain);

    // The owner id, made and stored on first use; overlapping callers share one run. Fails only
    // when a new id cannot be written to the owner file; the next call then tries again.
    QCoro::Task<QString> ensureOwnerId() const;

    // Forgets the process-wide cache and pending run (tests).
    static void resetForTest();

private:
    using Store = QMap<QString, QString>;

    QCoro::Task<QString> _ensureOwnerIdOnce() const;
    std::optional<QString> _read() const;
    void _write(const QString &id) const;
    // Writes a first owner file holding `id`; false when another process created one meanwhile.
    bool _createStore(const QString &id) const;
    // No id in the file or the keychain: the one owner id of the stored check-ins when they all
    // share one (a lost or damaged owner file must not hide them), else a new id.
    static QString _recoverOrMakeOwnerId();
    // The distinct non-empty owner ids of the stored rows (at most a few), read from the
    // database file directly; none when there is no file or it cannot be read.
    static QStringList _ownersOfStoredRows();
    static QString _newOwnerId();
    static Store &_loadFileStore();
    static void _flushFileStore(const Store &store);
    static QString _storeFile();

    std::shared_ptr<Keychain> _keychain;
};
