// SPDX-License-Identifier: MIT
#include "utils/files/app_files.h"

#include "utils/diagnostics/log.h"
#include "utils/files/atomic_file.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ties each clip folder to a root, a pattern of names and one removal rule, and keeps the
// first-start record. Making a folder goes root first, then the record for the documents folders,
// then the folder itself. Removal first judges the path as text, then works through an opened
// folder. Cleaning code reads the record once and compares file times with it, both cut to
// milliseconds. Trouble with the record is logged rather than thrown.
constexpr AppFolder kAllFolders[] = {AppFolder::recordings, AppFolder::voiceClips, AppFolder::playbackCache};

// The patterns are built on first use and then shared. "conv_12.opus" fits the recordings,
// "conv_12.opus.bak" does not.
const QRegularExpression &namePattern(AppFolder folder)
{
    static const QRegularExpression recordings(QStringLiteral("^conv_[0-9]+\\.(opus|pcm|wav)$"));
    static const QRegularExpression voiceClips(QStringLiteral(
        "^(onboarding_[0-9]+\\.[^/]+|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.(opus|wav|part))$"));
    // The optional ending is the one writeFileAtomically gives its temporary files, so a leftover
    // "a.wav.tmp-12-0" counts as the app's too.
    static const QRegularExpression playbackCache(QStringLiteral("^[^/]+\\.wav(\\.tmp-[0-9]+-[0-9]+)?$"));
    switch (folder) {
    case AppFolder::recordings: return recordings;
    case AppFolder::voiceClips: return voiceClips;
    case AppFolder::playbackCache: break;
    }
    return playbackCache;
}

QString firstStartPath()
{
    return AppPaths::documentsPath() + u'/' + QLatin1String(kFirstStartFileName);
}

// Says once per process and record why it is not used.
void complainOnce(const QString &path, const QString &why)
{
    // Keyed by path alone: a later, different reason for the same record is not logged. The lock
    // is released before the log call.
    static std::mutex mutex;
    static QSet<QString> said;
    {
        const std::lock_guard lock(mutex);
        if (said.contains(path)) return;
        said.insert(path);
    }
    logWarning("🔒", "files", QStringLiteral("%1 %2: files no check-in names are left in the clip folders").arg(path, why));
}

// Drops the part below a millisecond, as recordFirstStart does, so a file stamped in the same
// millisecond as the record still counts as written since: 5 s and 1999999 ns give 5001.
std::int64_t writtenMs(const struct stat &entry)
{
    return std::int64_t(entry.st_mtim.tv_sec) * 1000 + entry.st_mtim.tv_nsec / 1000000;
}

} // namespace

void recordFirstStart()
{
    QString path;
    try {
        // Called for its effect: it makes the folder, while firstStartPath only composes the name.
        AppPaths::documentsDir();
        path = firstStartPath();
        struct stat info {};
        // Anything by that name, even a dangling link, counts as present and is left alone, so an
        // existing record keeps its instant.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) return;
        // The coarse clock is the one the kernel stamps files with: every file made after this
        // moment is stamped at or after it.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000, Qt::UTC);
        // A false result is ignored: another process made the record in the meantime, and that one
        // stands.
        createFileAtomically(path, formatUtc(at).toUtf8() + '\n');
    } catch (const std::exception &e) {
        // The path is still empty when the documents folder itself failed; the bare file name then
        // stands in for it.
        complainOnce(path.isEmpty() ? QString::fromLatin1(kFirstStartFileName) : path,
                     QStringLiteral("cannot be made (%1)").arg(QString::fromUtf8(e.what())));
    }
}

std::optional<QDateTime> recordedFirstStart()
{
    QString path;
    try {
        path = firstStartPath();
    } catch (const std::exception &) {
        return std::nullopt;  // no documents folder at all
    }
    // With O_NOFOLLOW a link at this name fails to open instead of being read, and is complained
    // about below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing record is an ordinary answer and is not logged.
        if (errno != ENOENT) complainOnce(path, QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    // An empty file and a failed read both end up as no time. Trimming removes the newline written
    // after the instant.
    const auto at = n > 0 ? parseUtc(QString::fromUtf8(text, qsizetype(n)).trimmed()) : std::nullopt;
    if (!at) complainOnce(path, QStringLiteral("does not hold a time"));
    return at;
}

bool writtenSince(const struct stat &entry, const std::optional<QDateTime> &since)
{
    return since && writtenMs(entry) >= since->toMSecsSinceEpoch();
}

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
    if (folder == AppFolder::playbackCache) {
        AppPaths::tempDir();
    } else {
        AppPaths::documentsDir();
        recordFirstStart();
    }
    return ensureOwnFolder(appFolderPath(folder));
}

// The leading dot is tested separately because the cache pattern alone would accept ".x.wav".
bool isAppFileName(AppFolder folder, const QString &name)
{
    return !name.startsWith(u'.') && namePattern(folder).match(name).hasMatch();
}

bool mayRemoveAppFile(const QString &path)
{
    if (!QDir::isAbsolutePath(path)) return false;
    // Resolves ".." in the text before the parent is compared: "/d/recordings/../conv_1.wav" has
    // the parent "/d" and is refused.
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    const QString parent = clean.left(slash);
    const QString name = clean.mid(slash + 1);
    try {
        for (const AppFolder folder : kAllFolders) {
            // The parent must equal the folder exactly, so a file in a subfolder does not pass.
            // Testing the name first means a root is looked up only for a name that fits.
            if (isAppFileName(folder, name) && parent == appFolderPath(folder)) return true;
        }
    } catch (const std::exception &) {
        // No root: nothing there is the app's to remove.
    }
    return false;
}

AppFileRemoval removeAppFile(const QString &path)
{
    // Must come first: nothing on disk is touched for a refused path.
    if (!mayRemoveAppFile(path)) return AppFileRemoval::refused;
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    // The name is removed relative to this open folder, so swapping the folder's path afterwards
    // cannot redirect the removal.
    const int folder = openOwnFolder(clean.left(slash));
    // A folder that does not exist means the file is missing too, not that the removal failed.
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
