// SPDX-License-Identifier: MIT
// Copies a shipped model file into the application-support folder before a session opens it.
#pragma once

#include <QString>

struct ModelAsset {
    QString assetPath;  // the shipped file, e.g. <assets>/models/silero_vad.onnx
    QString copyName;   // file name of the copy in the application-support folder
    // Whether ONNX Runtime rewrites the graph as the session opens (folds constants, fuses
    // operators). That pays for a model run every few milliseconds (the VAD); a model run a few
    // times per open spends more on the rewriting than it saves, and gives the same outputs.
    bool optimizeGraph = true;

    // The shipped model file of this name under the build's (or install's) models folder.
    // VELSA_MODELS_DIR overrides the folder (portable installs, tests).
    static QString shippedPath(const QString &fileName);
};

// Makes `copyPath` hold the asset's bytes and returns `copyPath`. The copy is (re)written,
// atomically, when it is missing or differs from the asset in length or content, so an
// updated asset never leaves a stale copy behind. When the asset cannot be read an existing
// copy is used as it is; with neither, throws std::runtime_error naming the path.
// Plain file I/O without loop state: safe to call on the compute lane.
QString ensureModelCopy(const QString &assetPath, const QString &copyPath);
