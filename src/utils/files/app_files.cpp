// SPDX-License-Identifier: MIT
#include "utils/files/app_files.h"

#include "utils/files/own_files.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr AppFolder kAllFolders[] = {AppFolder::recordings, AppFolder::voiceClips, AppFolder::playbackCache};

const QRegularExpression &namePattern(AppFolder folder)
{
    static const QRegularExpression recordings(QStringLiteral("^conv_[0-9]+\\.(opus|pcm|wav)$"));
    static const QRegularExpression voiceClips(QStringLiteral(
        "^(onboarding_[0-9]+\\.[^/]+|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.(opus|wav|part))$"));
    static const QRegularExpression playbackCache(QStringLiteral("^[^/]+\\.wav(\\.tmp-[0-9]+-[0-9]+)?$"));
    switch (folder) {
    case AppFolder::recordings: return recordings;
    case AppFolder::voiceClips: return voiceClips;
    case AppFolder::playbackCache: break;
    }
    return playbackCache;
}

} // namespace

QString appFolderPath(AppFolder folder)
{
    switch (folder) {
    case AppFolder::recordings: return AppPaths::documentsPath() + u'/' + QLatin1String(kRecordingsFolderName);
    case AppFolder::voiceClips: return AppPaths::documentsPath() + u'/' + QLatin1String(kVoiceClipsFolderName);
    case AppFolder::playbackCache: break;
    }
    return AppPaths::tempPath() + u'/' + QLatin1String(kPlaybackCacheFolderName);
}

QString ensureAppFolder(AppFolder folder)
{
    // The root first, so it is made (or narrowed) owner-only like every root.
    if (folder == AppFolder::playbackCache) AppPaths::tempDir();
    else AppPaths::documentsDir();
    return ensureOwnFolder(appFolderPath(folder));
}

bool isAppFileName(AppFolder folder, const QString &name)
{
    return !name.startsWith(u'.') && namePattern(folder).match(name).hasMatch();
}

bool mayRemoveAppFile(const QString &path)
{
    if (!QDir::isAbsolutePath(path)) return false;
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    const QString parent = clean.left(slash);
    const QString name = clean.mid(slash + 1);
    try {
        for (const AppFolder folder : kAllFolders) {
            if (isAppFileName(folder, name) && parent == appFolderPath(folder)) return true;
        }
    } catch (const std::exception &) {
        // No root: nothing there is the app's to remove.
    }
    return false;
}

AppFileRemoval removeAppFile(const QString &path)
{
    if (!mayRemoveAppFile(path)) return AppFileRemoval::refused;
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    const int folder = openOwnFolder(clean.left(slash));
    if (folder < 0) return errno == ENOENT ? AppFileRemoval::missing : AppFileRemoval::failed;
    const NameRemoval removal = removeNameAt(folder, clean.mid(slash + 1), false);
    ::close(folder);
    switch (removal) {
    case NameRemoval::removed: return AppFileRemoval::removed;
    case NameRemoval::missing: return AppFileRemoval::missing;
    case NameRemoval::failed: break;
    }
    return AppFileRemoval::failed;
}
