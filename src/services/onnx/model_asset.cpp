// SPDX-License-Identifier: MIT
#include "services/onnx/model_asset.h"

#include "utils/files/atomic_file.h"
#include "utils/files/file_modes.h"
#include "utils/install/install_layout.h"
#include "utils/diagnostics/log.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

// Finds shipped model files and keeps a working copy identical to the asset. shippedPath() only
// joins folder and name, without checking that the file exists, and treats an empty
// VELSA_MODELS_DIR as unset. ensureModelCopy() reads the whole asset into memory, then keeps,
// writes or falls back to the copy.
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
    // An empty asset counts as unreadable, so it cannot replace a working copy.
    if (!asset || asset->isEmpty()) {
        if (copyExists) {
            logWarning("⚠️", "models", QStringLiteral("asset %1 unreadable — using the existing copy").arg(assetPath));
            return copyPath;
        }
        throw std::runtime_error("model asset missing or unreadable: " + assetPath.toStdString());
    }
    // The length check spares reading a copy that must differ. A copy that cannot be read compares
    // unequal and is rewritten.
    if (copyExists && QFileInfo(copyPath).size() == asset->size()) {
        // Same length: compare the bytes too (a rebuilt model can keep its length).
        if (readAll(copyPath) == asset) return copyPath;
    }
    // A failed write throws even when an older copy exists, so an outdated model is not opened in
    // its place.
    try {
        writeFileAtomically(copyPath, *asset, kOwnerOnlyFileMode);
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string("cannot write model copy: ") + e.what());
    }
    logInfo("📦", "models", QStringLiteral("copied %1 to %2").arg(QFileInfo(assetPath).fileName(), copyPath));
    return copyPath;
}
