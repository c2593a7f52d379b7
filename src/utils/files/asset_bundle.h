// SPDX-License-Identifier: MIT
// The application's shipped assets: plain files under one folder (the install's share/velsa/ or
// the build tree's assets/, utils/install/install_layout.h, unless VELSA_ASSETS_DIR names
// another). Keys are relative paths such as
// "audio/resets/e71fa2190541574b.wav"; a leading "assets/" is accepted and dropped.
#pragma once

#include <QString>

class AssetBundle
{
public:
    // The folder from VELSA_ASSETS_DIR, else the shipped one.
    AssetBundle();
    explicit AssetBundle(QString root) : _root(std::move(root)) {}

    const QString &root() const { return _root; }
    QString localPath(const QString &key) const;
    // A readable regular file, not a folder.
    bool exists(const QString &key) const;

private:
    QString _root;
};
