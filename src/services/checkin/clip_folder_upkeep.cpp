// SPDX-License-Identifier: MIT
#include "services/checkin/clip_folder_upkeep.h"

#include "data/app_database.h"
#include "data/stored_clip_paths.h"
#include "services/voice/audio_recording_service.h"
#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"
#include "utils/files/app_files.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr AppFolder kMovedFolders[] = {AppFolder::recordings, AppFolder::voiceClips};

QString folderName(AppFolder folder)
{
    return QLatin1String(folder == AppFolder::recordings ? kRecordingsFolderName : kVoiceClipsFolderName);
}

// A file name in one of the moved folders.
struct Placed {
    AppFolder folder;
    QString name;
};

// What a step on the compute lane did, logged on the loop.
struct LaneResult {
    std::vector<Placed> placed;
    int left = 0;
    QStringList log;
};

bool regularAt(int dir, const QByteArray &name, struct stat &info)
{
    return ::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Whether two open files hold the same bytes.
bool sameBytes(int a, int b)
{
    char x[64 * 1024];
    char y[sizeof x];
    for (;;) {
        const ssize_t n = ::read(a, x, sizeof x);
        if (n < 0) return false;
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::read(b, y + got, size_t(n - got));
            if (m <= 0) return false;
            got += m;
        }
        if (std::memcmp(x, y, size_t(n)) != 0) return false;
        if (n == 0) return ::read(b, y, 1) == 0;
    }
}

// Whether `name` in the new folder is the old file itself (a hard link) or a copy of it: the
// name was placed by this move, or by an earlier one that was interrupted.
bool alreadyPlaced(int oldDir, int newDir, const QByteArray &name)
{
    struct stat before {};
    struct stat after {};
    if (!regularAt(oldDir, name, before) || !regularAt(newDir, name, after)) return false;
    if (before.st_dev == after.st_dev && before.st_ino == after.st_ino) return true;
    if (before.st_size != after.st_size) return false;
    const int a = ::openat(oldDir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int b = ::openat(newDir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool same = a >= 0 && b >= 0 && sameBytes(a, b);
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return same;
}

// Places `name` in the new folder beside the old one: a hard link, or across file systems a
// copy flushed under a temporary name and renamed, so the new name never holds part of a file.
bool place(const OldLayoutMove &move, int oldDir, int newDir, const QString &oldFolder, const QString &newFolder, const QString &name)
{
    const QByteArray bytes = QFile::encodeName(name);
    const QString temporary = name + QStringLiteral(".moving");
    ::unlinkat(newDir, QFile::encodeName(temporary).constData(), 0);  // of an interrupted copy
    if (!move.copyOnly && ::linkat(oldDir, bytes.constData(), newDir, bytes.constData(), 0) == 0) return true;
    if (!move.copyOnly && errno != EXDEV) return false;
    try {
        if (!copyToNewFile(oldFolder + u'/' + name, newFolder + u'/' + temporary)) return false;
    } catch (const std::exception &) {
        return false;
    }
    if (move.afterStep) move.afterStep();
    return ::renameat(newDir, QFile::encodeName(temporary).constData(), newDir, bytes.constData()) == 0;
}

// Step one: every file to move placed in the new folders.
LaneResult placeAll(const OldLayoutMove &move, const QSet<QString> &stored)
{
    LaneResult result;
    for (const AppFolder folder : kMovedFolders) {
        const QString oldFolder = move.from + u'/' + folderName(folder);
        const QString newFolder = move.to + u'/' + folderName(folder);
        const int oldDir = openOwnFolder(oldFolder);
        if (oldDir < 0) {
            if (errno != ENOENT) result.log << QStringLiteral("%1 left alone: it is a link or not the user's folder").arg(oldFolder);
            continue;
        }
        const int newDir = QFileInfo(newFolder).isDir() ? openOwnFolder(newFolder) : -1;
        QStringList wanted;
        for (const QString &name : namesIn(oldDir)) {
            struct stat info {};
            const QByteArray bytes = QFile::encodeName(name);
            if (!regularAt(oldDir, bytes, info)) continue;
            // A row names it here, or names its new place and it is there already (an earlier
            // move stopped before its old name went).
            const bool named = stored.contains(oldFolder + u'/' + name);
            const bool placed = newDir >= 0 && stored.contains(newFolder + u'/' + name) && alreadyPlaced(oldDir, newDir, bytes);
            if (named || placed) wanted << name;
        }
        if (newDir >= 0) ::close(newDir);
        if (wanted.isEmpty()) {
            ::close(oldDir);
            continue;
        }
        int intoDir = -1;
        try {
            intoDir = openOwnFolder(ensureOwnFolder(newFolder));
        } catch (const std::exception &e) {
            result.log << QStringLiteral("%1 stays where it is: %2").arg(oldFolder, QString::fromUtf8(e.what()));
        }
        if (intoDir < 0) {
            result.left += int(wanted.size());
            ::close(oldDir);
            continue;
        }
        for (const QString &name : wanted) {
            struct stat info {};
            const QByteArray bytes = QFile::encodeName(name);
            const bool taken = ::fstatat(intoDir, bytes.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (taken ? alreadyPlaced(oldDir, intoDir, bytes) : place(move, oldDir, intoDir, oldFolder, newFolder, name)) {
                result.placed.push_back({folder, name});
            } else {
                ++result.left;
                result.log << (taken ? QStringLiteral("%1/%2 stays where it is: another file has its name in %3").arg(oldFolder, name, newFolder)
                                     : QStringLiteral("%1/%2 stays where it is: %3").arg(oldFolder, name, QString::fromLocal8Bit(std::strerror(errno))));
            }
            if (move.afterStep) move.afterStep();
        }
        // The new names reach the disk before the rows point at them.
        ::fsync(intoDir);
        ::close(intoDir);
        ::close(oldDir);
    }
    return result;
}

// Step three, once the rows name the new places: the old names go, then an old folder left empty.
LaneResult removeOld(const OldLayoutMove &move, const std::vector<Placed> &placed)
{
    LaneResult result;
    for (const AppFolder folder : kMovedFolders) {
        const QString oldFolder = move.from + u'/' + folderName(folder);
        const int oldDir = openOwnFolder(oldFolder);
        if (oldDir < 0) continue;
        for (const Placed &file : placed) {
            if (file.folder != folder) continue;
            if (removeNameAt(oldDir, file.name, false) == NameRemoval::failed)
                result.log << QStringLiteral("%1/%2 could not be removed after its move: %3").arg(oldFolder, file.name, QString::fromLocal8Bit(std::strerror(errno)));
            else
                result.placed.push_back(file);
            if (move.afterStep) move.afterStep();
        }
        const bool empty = namesIn(oldDir).isEmpty();
        ::close(oldDir);
        if (empty && ::rmdir(QFile::encodeName(oldFolder).constData()) == 0)
            result.log << QStringLiteral("removed the empty folder %1").arg(oldFolder);
    }
    return result;
}

void logAll(const QStringList &lines)
{
    for (const QString &line : lines) logInfo("📦", "documents", line);
}

} // namespace

QCoro::Task<OldLayoutMoveReport> moveOldLayout(OldLayoutMove move)
{
    move.from = QDir::cleanPath(move.from);
    move.to = QDir::cleanPath(move.to);
    OldLayoutMoveReport report;
    if (move.from == move.to) co_return report;
    bool earlierLayout = false;
    for (const AppFolder folder : kMovedFolders) earlierLayout = earlierLayout || QFileInfo(move.from + u'/' + folderName(folder)).isDir();
    // Without a store no row names a file there: whatever is there is the user's.
    if (!earlierLayout || !QFileInfo::exists(AppDatabase::path())) co_return report;

    const QStringList storedList = co_await allStoredClipPaths();
    const QSet<QString> stored(storedList.cbegin(), storedList.cend());
    LaneResult placed = co_await ComputeLane::instance().run([move, stored] { return placeAll(move, stored); });
    logAll(placed.log);
    report.left = placed.left;

    std::vector<std::pair<QString, QString>> paths;
    for (const Placed &file : placed.placed) {
        const QString relative = folderName(file.folder) + u'/' + file.name;
        paths.emplace_back(move.from + u'/' + relative, move.to + u'/' + relative);
    }
    co_await replaceStoredClipPaths(paths);
    if (move.afterStep) move.afterStep();

    const LaneResult removed = co_await ComputeLane::instance().run([move, files = placed.placed] { return removeOld(move, files); });
    for (const Placed &file : removed.placed)
        logInfo("📦", "documents", QStringLiteral("moved %1/%2 from %3 to %4").arg(folderName(file.folder), file.name, move.from, move.to));
    logAll(removed.log);
    report.moved = int(removed.placed.size());
    if (report.moved > 0 || report.left > 0)
        logInfo("📦", "documents", QStringLiteral("moved %1 file(s) of an earlier layout into %2; %3 left in %4").arg(report.moved).arg(move.to).arg(report.left).arg(move.from));
    co_return report;
}

QCoro::Task<int> removeOrphanedClips(QDateTime before)
{
    const QString folder = appFolderPath(AppFolder::recordings);
    if (!QFileInfo(folder).isDir()) co_return 0;
    // A clip written before the app's first start here is not the app's (the user's own).
    const std::optional<QDateTime> since = recordedFirstStart();
    if (!since) co_return 0;
    QSet<QString> named;
    for (const QString &path : co_await allStoredClipPaths()) named.insert(QFileInfo(path).fileName());
    const int dir = openOwnFolder(folder);
    if (dir < 0) co_return 0;
    // Another process's save (a command-line check-in) writes its clip before its row: only a
    // clip written well before `before` is taken for one an interrupted save left.
    constexpr qint64 kSaveGraceMs = 60 * 60 * 1000;
    const qint64 cutoffMs = before.toMSecsSinceEpoch() - kSaveGraceMs;
    int removed = 0;
    for (const QString &name : namesIn(dir)) {
        if (!name.endsWith(QLatin1String(".opus")) || !isAppFileName(AppFolder::recordings, name) || named.contains(name)) continue;
        struct stat info {};
        const QByteArray bytes = QFile::encodeName(name);
        if (!regularAt(dir, bytes, info) || !writtenSince(info, since)) continue;
        const qint64 writtenMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (writtenMs >= cutoffMs) continue;  // perhaps a save under way here or in another process
        if (::unlinkat(dir, bytes.constData(), 0) == 0) ++removed;
    }
    ::close(dir);
    if (removed > 0) logInfo("🧹", "recorder", QStringLiteral("removed %1 clip(s) no check-in names, left by an interrupted save").arg(removed));
    co_return removed;
}

int removeEarlierPlaybackCache()
{
    if (!qEnvironmentVariableIsEmpty("VELSA_TEMP_DIR")) return 0;
    const QString folder = QDir::cleanPath(QDir::tempPath() + u'/' + QLatin1String(kPlaybackCacheFolderName));
    if (folder == appFolderPath(AppFolder::playbackCache)) return 0;
    // Another user's folder of that name (or a link) is theirs: left alone without a word.
    const int dir = openOwnFolder(folder);
    if (dir < 0) return 0;
    ::close(dir);
    const int removed = removeAppNamesIn(
        folder, [](const QString &name, const struct stat &) { return isAppFileName(AppFolder::playbackCache, name); }, true);
    if (removed > 0) logInfo("🧹", "files", QStringLiteral("removed %1 decoded clip(s) an earlier build left in %2").arg(removed).arg(folder));
    return removed;
}

QCoro::Task<> tidyClipFoldersAtStart(QDateTime processStart)
{
    recordFirstStart();
    try {
        if (const auto earlier = AppPaths::earlierDocumentsDir())
            co_await moveOldLayout({*earlier, AppPaths::documentsDir(), false, {}});
    } catch (const std::exception &e) {
        logWarning("📦", "documents", QStringLiteral("the move of the earlier layout stopped (%1); the next start goes on").arg(QString::fromUtf8(e.what())));
    }
    try {
        AudioRecordingService::removeOrphanedRawCaptures();
        co_await removeOrphanedClips(processStart);
        removeEarlierPlaybackCache();
    } catch (const std::exception &e) {
        logWarning("🧹", "recorder", QStringLiteral("sweep of the recordings folder skipped: %1").arg(QString::fromUtf8(e.what())));
    }
}
