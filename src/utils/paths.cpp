// SPDX-License-Identifier: MIT
#include "utils/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <stdexcept>

namespace {

QString resolve(const char *envName, QStandardPaths::StandardLocation location, const char *subFolder)
{
    QString path = qEnvironmentVariable(envName);
    if (path.isEmpty()) {
        path = QStandardPaths::writableLocation(location);
        if (path.isEmpty()) throw std::runtime_error(std::string("no standard folder for ") + envName);
        if (subFolder) path += QStringLiteral("/") + QLatin1String(subFolder);
    }
    QDir dir(path);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error("cannot create folder " + path.toStdString());
    return QDir::cleanPath(dir.absolutePath());
}

} // namespace

QString AppPaths::appSupportDir()
{
    return resolve("VELSA_APP_SUPPORT_DIR", QStandardPaths::AppDataLocation, nullptr);
}

QString AppPaths::documentsDir()
{
    return resolve("VELSA_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation, nullptr);
}

QString AppPaths::tempDir()
{
    return resolve("VELSA_TEMP_DIR", QStandardPaths::TempLocation, nullptr);
}
