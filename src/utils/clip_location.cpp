// SPDX-License-Identifier: MIT
#include "utils/clip_location.h"

#include "utils/paths.h"

#include <QFileInfo>

// Tries the stored path as it is, then the part after its first "/Documents/" under the current
// documents folder.
QCoro::Task<std::optional<QString>> resolveLocalClipPath(QString storedPath)
{
    const auto isFile = [](const QString &path) { return QFileInfo(path).isFile(); };
    if (storedPath.isEmpty()) co_return std::nullopt;
    if (isFile(storedPath)) co_return storedPath;
    static const QString kMarker = QStringLiteral("/Documents/");
    const qsizetype at = storedPath.indexOf(kMarker);
    if (at < 0) co_return std::nullopt;
    try {
        // "/old/Documents/a/b.opus" gives "a/b.opus"; the marker's size covers its trailing slash,
        // so one is put back.
        const QString joined = AppPaths::documentsDir() + u'/' + storedPath.mid(at + kMarker.size());
        if (isFile(joined)) co_return joined;
    } catch (const std::exception &) {
        // No documents folder: the clip cannot be there.
    }
    co_return std::nullopt;
}
