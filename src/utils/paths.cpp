// SPDX-License-Identifier: MIT
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

namespace {

// Qt reports the owner's rights and the current user's rights as separate flags. Both sets are
// listed so that the user flags do not count as excess rights in the test in resolve().
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

// Missing parents get the usual mode; the folder itself, when created here, is owner-only if asked.
void createFolder(const QString &path, bool ownerOnly)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // An existing folder is accepted as it is, with its mode unchanged even when `ownerOnly` is
    // set.
    if (QFileInfo(clean).isDir()) return;
    const QString parent = QFileInfo(clean).absolutePath();
    bool made = QDir().mkpath(parent);
    if (made) made = ownerOnly ? QDir().mkdir(clean, kOwnerOnly) : QDir().mkdir(clean);
    // mkdir also fails when another process made the folder after the first check; looking again
    // accepts that case and throws only if there is still no folder.
    if (!made && !QFileInfo(clean).isDir()) throw std::runtime_error("cannot create folder " + path.toStdString());
}

QString resolve(const char *envName, QStandardPaths::StandardLocation location, const char *subFolder, bool ownerOnly)
{
    QString path = qEnvironmentVariable(envName);
    // An empty variable counts as unset. The flag also limits the permission change below to the
    // standard folder: an existing folder named by the variable keeps its mode.
    const bool standard = path.isEmpty();
    if (standard) {
        path = QStandardPaths::writableLocation(location);
        if (path.isEmpty()) throw std::runtime_error(std::string("no standard folder for ") + envName);
        if (subFolder) path += QStringLiteral("/") + QLatin1String(subFolder);
    }
    createFolder(path, ownerOnly);
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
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
    createFolder(path, true);
    // Returns the path as given, not the cleaned absolute form that createFolder worked with.
    return path;
}
