// SPDX-License-Identifier: MIT
#include "services/onnx/model_asset.h"

#include "utils/files/file_modes.h"
#include "utils/install/install_layout.h"
#include "utils/diagnostics/log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <stdexcept>

QString ModelAsset::shippedPath(const QString &fileName)
{
    const QString dir = qEnvironmentVariableIsEmpty("VELSA_MODELS_DIR")
                            ? QString::fromStdString((InstallLayout::dataDir() / "models").string())
                            : qEnvironmentVariable("VELSA_MODELS_DIR");
    return dir + u'/' + fileName;
}

namespace {
std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}
} // namespace

QString ensureModelCopy(const QString &assetPath, const QString &copyPath)
{
    const std::optional<QByteArray> asset = readAll(assetPath);
    const bool copyExists = QFileInfo::exists(copyPath);
    if (!asset || asset->isEmpty()) {
        if (copyExists) {
            logWarning("⚠️", "models", QStringLiteral("asset %1 unreadable — using the existing copy").arg(assetPath));
            return copyPath;
        }
        throw std::runtime_error("model asset missing or unreadable: " + assetPath.toStdString());
    }
    if (copyExists && QFileInfo(copyPath).size() == asset->size()) {
        // Same length: compare the bytes too (a rebuilt model can keep its length).
        if (readAll(copyPath) == asset) return copyPath;
    }
    QSaveFile out(copyPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(*asset) != asset->size() || !out.commit())
        throw std::runtime_error("cannot write model copy: " + copyPath.toStdString());
    makeOwnerOnly(copyPath);  // a refreshed copy keeps the old file's mode otherwise
    logInfo("📦", "models", QStringLiteral("copied %1 to %2").arg(QFileInfo(assetPath).fileName(), copyPath));
    return copyPath;
}
