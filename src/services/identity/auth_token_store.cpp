// SPDX-License-Identifier: MIT
#include "services/identity/auth_token_store.h"

#include "utils/files/atomic_file.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"
#include "utils/files/state_file.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// These names are the keys in the stored file. _loadFileStore repeats them as literals, so a
// change here has to be made there too.
const QString kToken = QStringLiteral("auth_token");
const QString kEmail = QStringLiteral("auth_email");
const QString kUserId = QStringLiteral("auth_user_id");

void logAuth(LogLevel level, const QString &message)
{
    logLine(level, "🔐", "auth", message);
}

// The folder holds the token: nobody else may list or enter it.
void restrictFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    // A folder that cannot be examined is left as it is, without a message.
    if (::stat(path.constData(), &info) != 0) return;
    // Only the nine permission bits are compared: 0755 leads to a chmod, 0700 does not.
    if ((info.st_mode & 0777) == 0700) return;
    if (::chmod(path.constData(), 0700) != 0)
        logAuth(LogLevel::warning, QStringLiteral("cannot make %1 owner-only: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

AuthTokenStore &AuthTokenStore::instance()
{
    return ServiceInstance<AuthTokenStore>::get([] { return std::make_shared<AuthTokenStore>(AppPaths::appSupportDir()); });
}

void AuthTokenStore::resetInstanceForTest()
{
    ServiceInstance<AuthTokenStore>::reset();
}

AuthTokenStore::AuthTokenStore(QString folder) : _folder(std::move(folder)) {}

QCoro::Task<> AuthTokenStore::load()
{
    if (_loaded) co_return;
    // Set before the work, so a load that fails is not tried again by this store; it stays signed
    // out until save.
    _loaded = true;
    try {
        if (!QFileInfo::exists(markerPath())) {
            // The clearing comes before the marker. The other way round, a stop between the two
            // steps would leave the old token in place, and the next start would take it for a
            // normal install.
            co_await clear();
            writeFileAtomically(markerPath(), formatUtc(Clock::now()).toUtf8());
            logAuth(LogLevel::info, QStringLiteral("fresh install — token store cleared"));
            co_return;
        }
        // Only the token and user id go into memory; the e-mail address stays in the file map.
        token = _read(kToken);
        userId = _read(kUserId);
        logAuth(LogLevel::info, QStringLiteral("loaded session: signedIn=%1").arg(isSignedIn() ? "true" : "false"));
    } catch (const std::exception &e) {
        logAuth(LogLevel::warning, QStringLiteral("load failed, treating as signed out: %1").arg(QString::fromUtf8(e.what())));
        token.reset();
        userId.reset();
    }
}

QCoro::Task<> AuthTokenStore::save(AuthSession session)
{
    // Memory is set first and _write catches its own errors, so after a failed write the user is
    // still signed in for this process.
    token = session.token;
    userId = session.userId;
    // Each call rewrites the whole file, so a stop between them can leave the new token beside the
    // old address and id.
    _write(kToken, session.token);
    _write(kEmail, session.email);
    _write(kUserId, session.userId);
    co_return;
}

QCoro::Task<> AuthTokenStore::clear()
{
    token.reset();
    userId.reset();
    _delete(kToken);
    _delete(kEmail);
    _delete(kUserId);
    co_return;
}

void AuthTokenStore::forget()
{
    token.reset();
    userId.reset();
    // The cached map has to go too. Otherwise the next _write would start from it and put the old
    // account's values back into the file.
    _fileStore.reset();
}

const QMap<QString, QString> &AuthTokenStore::_loadFileStore()
{
    // An empty map still counts as loaded, so a missing file is not read again at each use.
    if (_fileStore) return *_fileStore;
    _fileStore = _storeFile().readTextMap({"auth_token", "auth_email", "auth_user_id"});
    return *_fileStore;
}

void AuthTokenStore::_flushFileStore(QMap<QString, QString> map)
{
    // The cache is updated before the disk. If the write throws, the next successful flush carries
    // this change along, since it writes the whole map.
    _fileStore = map;
    QDir().mkpath(_folder);
    // The folder is closed to others before the token file is written into it.
    restrictFolder(_folder);
    // Exactly owner read and write, whatever the umask left.
    _storeFile().writeTextMap(map);
}

StateFile AuthTokenStore::_storeFile() const
{
    return StateFile(storePath(), "🔐", "auth", QStringLiteral("treating as signed out"));
}

std::optional<QString> AuthTokenStore::_read(const QString &key)
{
    const auto &map = _loadFileStore();
    const auto it = map.constFind(key);
    if (it == map.cend()) return std::nullopt;
    return *it;
}

void AuthTokenStore::_write(const QString &key, const QString &value)
{
    try {
        // A copy is edited, so the cached map stays unchanged until the flush.
        QMap<QString, QString> map = _loadFileStore();
        map.insert(key, value);
        _flushFileStore(std::move(map));
    } catch (const std::exception &e) {
        logAuth(LogLevel::warning, QStringLiteral("write failed for %1: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

void AuthTokenStore::_delete(const QString &key)
{
    try {
        QMap<QString, QString> map = _loadFileStore();
        // Removing a key that is not there changes nothing in the map, but the file is still
        // written.
        map.remove(key);
        _flushFileStore(std::move(map));
    } catch (const std::exception &e) {
        logAuth(LogLevel::warning, QStringLiteral("delete failed for %1: %2").arg(key, QString::fromUtf8(e.what())));
    }
}
