// SPDX-License-Identifier: MIT
#include "services/onnx/model_asset.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {
// Checks that ensureModelCopy leaves a copy with exactly the asset's bytes, whatever was there
// before, and falls back to an existing copy when the asset cannot be read. The tests write both
// files with writeFile, call the function, and read the result back with readFile. With neither an
// asset nor a copy, it must throw.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(EnsureModelCopy, Copy_MissingStaleOrCurrent_HoldsTheAssetBytes)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> copy;  // none: no copy yet
    };
    // As long as "model-v1-bytes", 14 bytes each, so a check of file size alone would miss that
    // stale copy.
    const QByteArray asset = "model-v2-bytes";
    const std::vector<Case> cases = {
        {"no copy", std::nullopt},
        {"shorter copy", QByteArray("model-v1")},
        {"same length, other bytes", QByteArray("model-v1-bytes")},
        {"current copy", asset},
    };
    for (const Case &c : cases) {
        // New folders for each case, so a copy left by the previous one cannot satisfy the next.
        TempAppDirs dirs;
        QDir().mkpath(dirs.root());
        const QString assetPath = dirs.root() + "/asset.onnx", copyPath = dirs.root() + "/copy.onnx";
        writeFile(assetPath, asset);
        if (c.copy) writeFile(copyPath, *c.copy);
        EXPECT_EQ(ensureModelCopy(assetPath, copyPath), copyPath) << c.name;
        EXPECT_EQ(readFile(copyPath), asset) << c.name;
        EXPECT_FALSE(QFile::exists(copyPath + ".tmp")) << c.name;
    }
}

TEST(EnsureModelCopy, Asset_Unreadable_ExistingCopyUsedElseThrows)
{
    TempAppDirs dirs;
    QDir().mkpath(dirs.root());
    const QString assetPath = dirs.root() + "/missing.onnx", copyPath = dirs.root() + "/copy.onnx";
    EXPECT_THROW(ensureModelCopy(assetPath, copyPath), std::runtime_error);
    // The failed call must not leave an empty or partial copy behind, since a later call would
    // take it for a usable one.
    EXPECT_FALSE(QFile::exists(copyPath));

    writeFile(copyPath, "old copy");
    EXPECT_EQ(ensureModelCopy(assetPath, copyPath), copyPath);
    EXPECT_EQ(readFile(copyPath), QByteArray("old copy"));
}
} // namespace
