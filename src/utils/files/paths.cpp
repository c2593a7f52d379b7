// SPDX-License-Identifier: MIT
#include "utils/files/paths.h"

#include "utils/diagnostics/log.h"
#include "utils/files/file_modes.h"
#include "utils/files/own_files.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Says once per process why a root stays wider than owner-only.
void complainOnce(const QString &root, const QString &why)
{
    static std::mutex mutex;
    static QSet<QString> said;
    {
        // The lock covers only the lookup and insert and is released before logging; a second
        // thread with the same root finds it in the set and returns.
        const std::lock_guard lock(mutex);
        if (said.contains(root)) return;
        said.insert(root);
    }
    logWarning("🔒", "paths", QStringLiteral("%1 cannot be made owner-only: %2").arg(root, why));
}

// A root may be a link the user made (a folder moved to another disk): it is followed, and the
// folder it names is narrowed.
void narrowRoot(const QString &root)
{
    // O_DIRECTORY makes the open fail when the name is not a folder. The checks and the mode
    // change below use this descriptor, not the path, so they act on one folder even if the name
    // is switched meanwhile.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        complainOnce(root, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat info {};
    // Ownership is tested before the mode is touched, and a folder already at the right mode is
    // left alone. The 07777 mask takes in the setuid, setgid and sticky bits, so 02700 counts as
    // different from 0700, just as 0755 does.
    if (::fstat(fd, &info) != 0) complainOnce(root, QString::fromLocal8Bit(std::strerror(errno)));
    else if (info.st_uid != ::geteuid()) complainOnce(root, QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid));
    else if ((info.st_mode & 07777) != kOwnerOnlyFolderMode && ::fchmod(fd, mode_t(kOwnerOnlyFolderMode)) != 0)
        complainOnce(root, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
}

// Makes a relative path absolute against the current folder and folds "." and ".." as text; links
// are not resolved.
QString clean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString prepareRoot(const QString &path)
{
    // The result is 0 or an errno value, so the reason comes from it and not from errno.
    if (const int failed = makeFolders(path))
        throw std::runtime_error("cannot create folder " + path.toStdString() + ": " + std::strerror(failed));
    // A failure to narrow is only logged and the caller still gets the path, whereas a failed
    // creation throws.
    narrowRoot(path);
    return path;
}

QString standardLocation(QStandardPaths::StandardLocation location, const char *what)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) throw std::runtime_error(std::string("no standard folder for ") + what);
    return path;
}

} // namespace

QString AppPaths::appSupportPath()
{
    const QString given = qEnvironmentVariable("VELSA_APP_SUPPORT_DIR");
    return clean(given.isEmpty() ? standardLocation(QStandardPaths::AppDataLocation, "VELSA_APP_SUPPORT_DIR") : given);
}

QString AppPaths::documentsPath()
{
    // An empty variable counts as unset. With VELSA_APP_SUPPORT_DIR=/data/v and no documents
    // variable the result is /data/v/Documents.
    const QString given = qEnvironmentVariable("VELSA_DOCUMENTS_DIR");
    // Beside the store that names its clips, so the two move (and are wiped) together.
    return clean(given.isEmpty() ? appSupportPath() + QStringLiteral("/Documents") : given);
}

QString AppPaths::tempPath()
{
    const QString given = qEnvironmentVariable("VELSA_TEMP_DIR");
    return clean(given.isEmpty() ? standardLocation(QStandardPaths::CacheLocation, "VELSA_TEMP_DIR") : given);
}

QString AppPaths::appSupportDir()
{
    return prepareRoot(appSupportPath());
}

QString AppPaths::documentsDir()
{
    return prepareRoot(documentsPath());
}

QString AppPaths::tempDir()
{
    return prepareRoot(tempPath());
}

std::optional<QString> AppPaths::earlierDocumentsDir()
{
    if (!qEnvironmentVariableIsEmpty("VELSA_DOCUMENTS_DIR")) return std::nullopt;
    // Only the name is worked out here; the folder may not exist.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) return std::nullopt;
    return QDir::cleanPath(QDir(path).absolutePath());
}

