// SPDX-License-Identifier: MIT
#include "data/owner_profile_service.h"

#include "data/app_database.h"
#include "utils/async/async.h"
#include "utils/files/atomic_file.h"
#include "utils/text/json.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/files/state_file.h"
#include "utils/text/uuid.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {
const QString kOwnerKey = QStringLiteral("owner_uuid");

SharedRequest<QString> &pendingRequest()
{
    static SharedRequest<QString> pending;
    return pending;
}

std::optional<QMap<QString, QString>> &storeCache()
{
    static std::optional<QMap<QString, QString>> cache;
    return cache;
}

// Whether the owner file existed when the cache was loaded.
bool &ownerFileWasPresent()
{
    static bool present = false;
    return present;
}

StateFile ownerFile(const QString &path)
{
    return StateFile(path, "🔑", "owner", QStringLiteral("the owner id is looked up in the stored check-ins"));
}

// The tables whose rows carry the owner id.
constexpr const char *kOwnedTables[] = {"health_observations", "records", "active_conditions", "allergies"};
} // namespace

OwnerProfileService::OwnerProfileService() : _keychain(Keychain::platformDefault())
{
}

OwnerProfileService::OwnerProfileService(std::shared_ptr<Keychain> keychain) : _keychain(std::move(keychain))
{
}

void OwnerProfileService::resetForTest()
{
    pendingRequest().reset();
    storeCache().reset();
}

QCoro::Task<QString> OwnerProfileService::ensureOwnerId() const
{
    auto keychain = _keychain;
    co_return co_await pendingRequest().run([keychain]() -> QCoro::Task<QString> {
        co_return co_await OwnerProfileService(keychain)._ensureOwnerIdOnce();
    });
}

QCoro::Task<QString> OwnerProfileService::_ensureOwnerIdOnce() const
{
    if (auto id = _read()) co_return *id;
    const QString id = _recoverOrMakeOwnerId();
    try {
        // Two processes starting on a fresh folder must agree on one id: the file is created
        // only if absent, and the loser adopts the winner's id.
        if (!_createStore(id)) {
            storeCache().reset();
            if (auto winner = _read()) co_return *winner;
            _write(id);
        }
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what()).toLower();
        if (message.contains(QStringLiteral("-25299")) || message.contains(QStringLiteral("item already exists"))) {
            if (auto again = _read()) co_return *again;
        }
        throw;
    }
    co_return id;
}

std::optional<QString> OwnerProfileService::_read() const
{
    Store &store = _loadFileStore();
    if (const QString id = store.value(kOwnerKey); !id.isEmpty()) return id;
    std::optional<QString> legacy;
    try {
        legacy = _keychain->read(kOwnerKey);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!legacy || legacy->isEmpty()) return std::nullopt;
    // The legacy id owns the user's existing rows: use it even when the copy cannot be written,
    // so the owner filter never hides them behind a fresh id.
    Store updated = store;
    updated.insert(kOwnerKey, *legacy);
    try {
        _flushFileStore(updated);
    } catch (const std::exception &e) {
        storeCache() = updated;
        logWarning("⚠️", "owner", QStringLiteral("legacy owner id kept, but not copied to the owner file: %1").arg(QString::fromUtf8(e.what())));
    }
    return legacy;
}

void OwnerProfileService::_write(const QString &id) const
{
    Store updated = _loadFileStore();
    updated.insert(kOwnerKey, id);
    _flushFileStore(updated);
}

bool OwnerProfileService::_createStore(const QString &id) const
{
    // Created by another process since `_read()`: its id is the one to adopt.
    if (QFile::exists(_storeFile())) return false;
    Store store;
    store.insert(kOwnerKey, id);
    Json object = Json::object();
    object[kOwnerKey.toStdString()] = id.toStdString();
    if (!createFileAtomically(_storeFile(), QByteArray::fromStdString(object.dump()))) return false;
    storeCache() = store;
    return true;
}

QString OwnerProfileService::_recoverOrMakeOwnerId()
{
    // An owner file that was there but gave no id (damaged, or without the member) is worth a word.
    const bool hadFile = ownerFileWasPresent();
    const QStringList owners = _ownersOfStoredRows();
    if (owners.size() == 1) {
        logInfo("🔑", "owner", "owner id recovered from the stored check-ins");
        return owners.constFirst();
    }
    if (owners.size() > 1) {
        logWarning("⚠️", "owner", QStringLiteral("the stored check-ins belong to %1 owner ids — a new owner id is made").arg(owners.size()));
    } else if (hadFile) {
        logInfo("🔑", "owner", "no stored check-ins to take the owner id from — a new owner id is made");
    }
    return _newOwnerId();
}

QStringList OwnerProfileService::_ownersOfStoredRows()
{
    const QString path = AppDatabase::path();
    if (!QFile::exists(path)) return {};
    QStringList owners;
    try {
        // Read-only and apart from the app's connection, which waits for this id before it opens.
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        for (const char *table : kOwnedTables) {
            if (!db.tableExists(table)) continue;
            SQLite::Statement columns(db, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = 'owner_id'");
            if (!columns.executeStep()) continue;
            SQLite::Statement query(db, std::string("SELECT DISTINCT owner_id FROM ") + table + " WHERE owner_id <> '' LIMIT 3");
            while (query.executeStep()) {
                const QString owner = QString::fromStdString(query.getColumn(0).getString());
                if (!owners.contains(owner)) owners.push_back(owner);
            }
        }
    } catch (const std::exception &e) {
        logWarning("⚠️", "owner", QStringLiteral("stored check-ins could not be read for their owner id: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
    return owners;
}

QString OwnerProfileService::_newOwnerId()
{
    return QString::fromLatin1(secureRandomBytes(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

OwnerProfileService::Store &OwnerProfileService::_loadFileStore()
{
    auto &cache = storeCache();
    if (cache) return *cache;
    ownerFileWasPresent() = QFile::exists(_storeFile());
    cache = ownerFile(_storeFile()).readTextMap({"owner_uuid"});
    return *cache;
}

void OwnerProfileService::_flushFileStore(const Store &store)
{
    // The cache changes only once the file holds the new content: an id that could not be
    // written is never handed out, and the next call starts over from the file.
    ownerFile(_storeFile()).writeTextMap(store);
    storeCache() = store;
}

QString OwnerProfileService::_storeFile()
{
    return AppPaths::appSupportFile(QStringLiteral("owner_profile.json"));
}
