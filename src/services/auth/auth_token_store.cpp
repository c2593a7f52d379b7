// SPDX-License-Identifier: MIT
#include "services/auth/auth_token_store.h"

#include "utils/atomic_file.h"
#include "utils/json.h"
#include "utils/log.h"
#include "utils/paths.h"
#include "utils/time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const QString kToken = QStringLiteral("auth_token");
const QString kEmail = QStringLiteral("auth_email");
const QString kUserId = QStringLiteral("auth_user_id");

// Holds the process-wide store behind a pointer so that a test can destroy it and have the next
// instance() build a new one.
std::unique_ptr<AuthTokenStore> &slot()
{
    static std::unique_ptr<AuthTokenStore> store;
    return store;
}

void logAuth(const QString &message)
{
    logLine("🔐", "auth", message);
}

// A value that is not text is kept as its JSON form, so the number 42 reads back as "42".
QString textOf(const Json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The folder holds the token: nobody else may list or enter it.
void restrictFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return;
    // The mask drops the file type bits, leaving only the permissions: 0755 differs from 0700 and
    // leads to a chmod, while an exact 0700 is left alone. A failure is logged rather than thrown,
    // so the write that follows still goes ahead.
    if ((info.st_mode & 0777) == 0700) return;
    if (::chmod(path.constData(), 0700) != 0)
        logAuth(QStringLiteral("cannot make %1 owner-only: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

AuthTokenStore &AuthTokenStore::instance()
{
    auto &store = slot();
    if (!store) store = std::make_unique<AuthTokenStore>(AppPaths::appSupportDir());
    return *store;
}

// References taken from instance() before this call dangle afterwards.
void AuthTokenStore::resetInstanceForTest()
{
    slot().reset();
}

AuthTokenStore::AuthTokenStore(QString folder) : _folder(std::move(folder)) {}

// Fills the token and user id from the file, once per object. A missing marker file means a fresh
// install: whatever the store still holds is dropped and the marker is written.
QCoro::Task<> AuthTokenStore::load()
{
    if (_loaded) co_return;
    _loaded = true;
    try {
        if (!QFileInfo::exists(markerPath())) {
            // Clearing comes before the marker. If the process stops in between, there is still no
            // marker and the next start clears again.
            co_await clear();
            QDir().mkpath(_folder);
            QFile marker(markerPath());
            const QByteArray stamp = formatUtc(Clock::now()).toUtf8();
            // QFile buffers writes, so flush() is part of the test: a full disk may only show up
            // there.
            if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(stamp) != stamp.size() || !marker.flush())
                throw std::runtime_error("cannot write " + markerPath().toStdString() + ": " + marker.errorString().toStdString());
            logAuth(QStringLiteral("fresh install — token store cleared"));
            co_return;
        }
        token = _read(kToken);
        userId = _read(kUserId);
        logAuth(QStringLiteral("loaded session: signedIn=%1").arg(isSignedIn() ? "true" : "false"));
    } catch (const std::exception &e) {
        logAuth(QStringLiteral("load failed, treating as signed out: %1").arg(QString::fromUtf8(e.what())));
        // Both go together, so an error after the token was read cannot leave half a session.
        token.reset();
        userId.reset();
    }
}

// Memory is set first, so the running process is signed in even when a write throws and is logged.
// Each _write rewrites the whole file, so one save writes it three times.
QCoro::Task<> AuthTokenStore::save(AuthSession session)
{
    token = session.token;
    userId = session.userId;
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

// Reads the file once and then answers from the cache, so later changes made to the file by others
// are not seen. A file that is missing, unreadable or not a JSON object gives an empty map, and
// the next write replaces it.
const QMap<QString, QString> &AuthTokenStore::_loadFileStore()
{
    if (_fileStore) return *_fileStore;
    QMap<QString, QString> map;
    QFile file(storePath());
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const auto json = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (json && json->is_object()) {
            for (const auto &[key, value] : json->items()) map.insert(QString::fromStdString(key), textOf(value));
        }
    }
    _fileStore = map;
    return *_fileStore;
}

// Takes the complete new content, not a change. The cache is updated before the disk, so later
// reads see the new values even if the write throws.
void AuthTokenStore::_flushFileStore(QMap<QString, QString> map)
{
    _fileStore = map;
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) json[it.key().toStdString()] = it.value().toStdString();
    QDir().mkpath(_folder);
    // The folder must exist before its mode can be set, and it is closed to others before the
    // token is written into it.
    restrictFolder(_folder);
    const QString path = storePath();
    writeFileAtomically(path, QByteArray::fromStdString(json.dump()), 0600);
    // Exactly owner read and write, whatever the umask left.
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        logAuth(QStringLiteral("cannot make %1 owner-only: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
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
        // Works on a copy, because the loaded map is the cache itself and is replaced as a whole
        // by the flush.
        QMap<QString, QString> map = _loadFileStore();
        map.insert(key, value);
        _flushFileStore(std::move(map));
    } catch (const std::exception &e) {
        logAuth(QStringLiteral("write failed for %1: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

// Removing an absent key still writes the file, so clearing an empty store leaves "{}" on disk.
void AuthTokenStore::_delete(const QString &key)
{
    try {
        QMap<QString, QString> map = _loadFileStore();
        map.remove(key);
        _flushFileStore(std::move(map));
    } catch (const std::exception &e) {
        logAuth(QStringLiteral("delete failed for %1: %2").arg(key, QString::fromUtf8(e.what())));
    }
}
