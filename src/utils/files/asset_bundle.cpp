// SPDX-License-Identifier: MIT
#include "utils/files/asset_bundle.h"

#include "utils/install/install_layout.h"

#include <QFileInfo>

// Turns asset keys into paths under a root fixed at construction; an empty VELSA_ASSETS_DIR counts
// as unset.
AssetBundle::AssetBundle()
    : _root(qEnvironmentVariableIsEmpty("VELSA_ASSETS_DIR") ? QString::fromStdString(InstallLayout::dataDir().string())
                                                            : qEnvironmentVariable("VELSA_ASSETS_DIR"))
{
}

QString AssetBundle::localPath(const QString &key) const
{
    QString relative = key;
    // Drops 7 characters, the length of the prefix, so "assets/a.wav" and "a.wav" give the same
    // path.
    if (relative.startsWith(QLatin1String("assets/"))) relative = relative.mid(7);
    return _root + u'/' + relative;
}

bool AssetBundle::exists(const QString &key) const
{
    // Two dots are refused anywhere, so even "a..b.wav" is reported as absent.
    if (key.isEmpty() || key.contains(QLatin1String(".."))) return false;
    const QFileInfo info(localPath(key));
    return info.isFile() && info.isReadable();
}
