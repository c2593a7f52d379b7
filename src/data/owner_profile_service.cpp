// SPDX-License-Identifier: MIT
#include "data/owner_profile_service.h"

#include "utils/async.h"
#include "utils/atomic_file.h"
#include "utils/json.h"
#include "utils/log.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QFile>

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

QString textForm(const Json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}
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
    const QString id = _newOwnerId();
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
        logLine("⚠️", "owner", QStringLiteral("legacy owner id kept, but not copied to the owner file: %1").arg(QString::fromUtf8(e.what())));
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
    if (QFile::exists(_storeFile())) {
        _write(id);
        return true;
    }
    Store store;
    store.insert(kOwnerKey, id);
    Json object = Json::object();
    object[kOwnerKey.toStdString()] = id.toStdString();
    if (!createFileAtomically(_storeFile(), QByteArray::fromStdString(object.dump()))) return false;
    storeCache() = store;
    return true;
}

QString OwnerProfileService::_newOwnerId()
{
    return QString::fromLatin1(secureRandomBytes(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

OwnerProfileService::Store &OwnerProfileService::_loadFileStore()
{
    auto &cache = storeCache();
    if (cache) return *cache;
    Store map;
    QFile file(_storeFile());
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const auto json = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (json && json->is_object()) {
            for (const auto &[key, value] : json->items()) map.insert(QString::fromStdString(key), textForm(value));
        }
    }
    cache = std::move(map);
    return *cache;
}

void OwnerProfileService::_flushFileStore(const Store &store)
{
    Json object = Json::object();
    for (auto it = store.cbegin(); it != store.cend(); ++it) object[it.key().toStdString()] = it.value().toStdString();
    const std::string text = object.dump();
    // The cache changes only once the file holds the new content: an id that could not be
    // written is never handed out, and the next call starts over from the file.
    writeFileAtomically(_storeFile(), QByteArray::fromStdString(text));
    storeCache() = store;
}

QString OwnerProfileService::_storeFile()
{
    return AppPaths::appSupportFile(QStringLiteral("owner_profile.json"));
}
