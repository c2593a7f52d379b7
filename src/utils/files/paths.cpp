// SPDX-License-Identifier: MIT
#include "utils/files/paths.h"

#include "utils/files/file_modes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

// Makes the folder and any missing parents, each owner-only whatever the umask. 0 or the errno
// of the step that failed.
int makeFolders(const QByteArray &path)
{
    if (::mkdir(path.constData(), kOwnerOnlyFolderMode) == 0) return ::chmod(path.constData(), kOwnerOnlyFolderMode) == 0 ? 0 : errno;
    if (errno == EEXIST) return QFileInfo(QFile::decodeName(path)).isDir() ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const int slash = path.lastIndexOf('/');
    if (slash <= 0) return ENOENT;
    if (const int failed = makeFolders(path.left(slash))) return failed;
    return makeFolders(path);
}

QString createOrThrow(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir()) return clean;
    if (const int failed = makeFolders(QFile::encodeName(clean)))
        throw std::runtime_error("cannot create folder " + path.toStdString() + ": " + std::strerror(failed));
    return clean;
}

QString resolve(const char *envName, QStandardPaths::StandardLocation location, const char *subFolder, bool ownerOnly)
{
    QString path = qEnvironmentVariable(envName);
    const bool standard = path.isEmpty();
    if (standard) {
        path = QStandardPaths::writableLocation(location);
        if (path.isEmpty()) throw std::runtime_error(std::string("no standard folder for ") + envName);
        if (subFolder) path += QStringLiteral("/") + QLatin1String(subFolder);
    }
    const QString clean = createOrThrow(path);
    // The standard application-support folder is the app's alone: an older install made it
    // readable by everyone.
    if (ownerOnly && standard && (QFileInfo(clean).permissions() & ~kOwnerOnly))
        QFile::setPermissions(clean, kOwnerOnly);
    return clean;
}

} // namespace

QString AppPaths::appSupportDir()
{
    return resolve("VELSA_APP_SUPPORT_DIR", QStandardPaths::AppDataLocation, nullptr, true);
}

QString AppPaths::documentsDir()
{
    return resolve("VELSA_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation, nullptr, false);
}

QString AppPaths::tempDir()
{
    return resolve("VELSA_TEMP_DIR", QStandardPaths::TempLocation, nullptr, false);
}

QString AppPaths::ensurePrivateDir(const QString &path)
{
    // Ours alone: an earlier build (or one started under umask 000) may have made it wider.
    makeOwnerOnly(createOrThrow(path));
    return path;
}
