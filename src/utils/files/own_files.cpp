// SPDX-License-Identifier: MIT
#include "utils/files/own_files.h"

#include "utils/diagnostics/log.h"
#include "utils/files/file_modes.h"
#include "utils/files/install_presence.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes, copies and removes files and folders by way of open descriptors, so that a check and the
// work after it concern the same object. `ensureOwnFolder` prepares a folder through `makeFolders`
// and then verifies what it opened; the removal calls work on names relative to an opened folder,
// listed by `namesIn`. Failures travel as errno values, which is why errno is saved before any
// clean-up call, and the outer functions turn them into exceptions, log lines or result codes.
QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Why a folder of the app cannot be used, or the empty text when it can.
QString folderProblem(const QByteArray &name, int openErrno)
{
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) return reason(openErrno);
    if (S_ISLNK(info.st_mode)) return QStringLiteral("it is a link");
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("it is not a folder");
    // A real folder that still did not open: the errno of the open is the best reason there is.
    return reason(openErrno);
}

// O_NOFOLLOW concerns the last component of the path; a parent may still be a link.
int openFolderNoFollow(const QByteArray &name)
{
    return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

// The list is complete before it is returned, so callers can remove entries while walking it. A
// folder that cannot be read gives an empty list, the same as an empty folder.
QStringList namesIn(int folderFd)
{
    QStringList names;
    // closedir closes the descriptor it was given, so it gets a copy and the caller's stays open.
    // The copy shares its read position with the original; without the rewind a second listing of
    // the same descriptor would start at the end.
    const int copy = ::dup(folderFd);
    if (copy < 0) return names;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.push_back(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

namespace {

// Deeper than any tree the app makes; a deeper one is left as it is.
constexpr int kMaxTreeDepth = 32;

// Results for the children are not collected: if one stays behind, the final AT_REMOVEDIR fails on
// the non-empty folder, and so do the folders above it. The named entry has depth 0, so folders
// down to depth 31 are emptied and one at depth 32 is refused.
NameRemoval removeAt(int folderFd, const QByteArray &name, bool wholeTree, int depth)
{
    struct stat info {};
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? NameRemoval::missing : NameRemoval::failed;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(folderFd, name.constData(), 0) == 0 ? NameRemoval::removed : NameRemoval::failed;
    if (!wholeTree || depth >= kMaxTreeDepth) return NameRemoval::failed;
    // If the name became a link after the fstatat, this open fails instead of walking into the
    // target.
    const int inner = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return NameRemoval::failed;
    for (const QString &child : namesIn(inner)) removeAt(inner, QFile::encodeName(child), true, depth + 1);
    ::close(inner);
    return ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) == 0 ? NameRemoval::removed : NameRemoval::failed;
}

} // namespace

int openNewOwnerOnlyFile(const QString &path, int extraFlags)
{
    int flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extraFlags;
    // O_RDONLY is 0, so no access mode given looks the same as read-only and becomes write-only:
    // O_APPEND turns into O_APPEND | O_WRONLY, while O_RDWR stays.
    if ((extraFlags & O_ACCMODE) == 0) flags |= O_WRONLY;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, mode_t(kOwnerOnlyFileMode));
    if (fd < 0) return -1;
    // Exactly 0600, whatever the umask took away.
    if (::fchmod(fd, mode_t(kOwnerOnlyFileMode)) != 0) {
        // close and unlink may overwrite errno, which the caller reads.
        const int err = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        errno = err;
        return -1;
    }
    return fd;
}

bool copyToNewFile(const QString &source, const QString &target)
{
    const auto fail = [&](const char *what, int err) {
        throw std::runtime_error(std::string(what) + " " + target.toStdString() + ": " + std::strerror(err));
    };
    // The source is opened first, so an unreadable one leaves no empty target behind.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot read " + source.toStdString() + ": " + std::strerror(errno));
    const int out = openNewOwnerOnlyFile(target);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        if (err == EEXIST) return false;
        fail("cannot create", err);
    }
    int err = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        // A write may take less than it was offered: of 65536 bytes with 40000 taken, the next
        // round offers the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n && !err;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno and would repeat forever, so it is treated as a
            // full disk.
            if (w <= 0) err = w < 0 ? errno : ENOSPC;
            else done += w;
        }
        if (err) break;
    }
    ::close(in);
    if (!err && ::fsync(out) != 0) err = errno;
    // close can report a write error that was held back until then. An earlier error takes
    // precedence, as it is the cause.
    if (::close(out) != 0 && !err) err = errno;
    if (err) {
        ::unlink(QFile::encodeName(target).constData());
        fail("cannot write", err);
    }
    return true;
}

QString ensureOwnFolder(const QString &path)
{
    // Cleaning also drops a trailing slash, with which the open below would follow a link despite
    // O_NOFOLLOW.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // A folder the wipe of another process removed is not made again.
    InstallPresence::instance().refuseIfLost(clean);
    const QByteArray name = QFile::encodeName(clean);
    // ENOTDIR is let through on purpose: the open below fails on the same name, and
    // `folderProblem` then says what is there.
    if (const int failed = makeFolders(clean); failed != 0 && failed != ENOTDIR)
        throw std::runtime_error("cannot create folder " + clean.toStdString() + ": " + std::strerror(failed));
    const auto refuse = [&](const QString &why) {
        logWarning("🔒", "files", QStringLiteral("refused %1: %2").arg(clean, why));
        throw UnsafeFolderError("refused " + clean.toStdString() + ": " + why.toStdString());
    };
    const int fd = openFolderNoFollow(name);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR) refuse(folderProblem(name, err));
        throw std::runtime_error("cannot open folder " + clean.toStdString() + ": " + std::strerror(err));
    }
    // Owner and mode are read and changed through the descriptor, so they belong to the folder
    // that was opened even if the name is swapped meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("cannot open folder " + clean.toStdString() + ": " + std::strerror(err));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        refuse(QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid));
    }
    // Ours alone: an earlier build, or one started under umask 000, may have made it wider.
    if ((info.st_mode & 07777) != kOwnerOnlyFolderMode && ::fchmod(fd, mode_t(kOwnerOnlyFolderMode)) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("cannot make " + clean.toStdString() + " owner-only: " + std::strerror(err));
    }
    ::close(fd);
    return clean;
}

// Tries the deepest folder first and goes up only on ENOENT. For "/a/b/c" where just "/a" exists,
// the first mkdir fails, the call for "/a/b" creates it, and the last line tries "/a/b/c" again.
int makeFolders(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The umask can take bits away from mkdir's mode; the chmod sets exactly 0700.
    if (::mkdir(name.constData(), kOwnerOnlyFolderMode) == 0) return ::chmod(name.constData(), kOwnerOnlyFolderMode) == 0 ? 0 : errno;
    if (errno == EEXIST) {
        struct stat info {};
        return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) return errno;
    const qsizetype slash = path.lastIndexOf(u'/');
    // No parent is left to create, as for "/x" or a bare "x"; this ends the recursion.
    if (slash <= 0) return ENOENT;
    if (const int failed = makeFolders(path.left(slash))) return failed;
    return makeFolders(path);
}

int openOwnFolder(const QString &path)
{
    const int fd = openFolderNoFollow(QFile::encodeName(path));
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        // Set after the close, which could change errno. A failed fstat is reported as EPERM too.
        errno = EPERM;
        return -1;
    }
    return fd;
}

NameRemoval removeNameAt(int folderFd, const QString &name, bool wholeTree)
{
    // A name such as "a/b" or ".." would lead out of the opened folder.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String("..")) return NameRemoval::failed;
    return removeAt(folderFd, QFile::encodeName(name), wholeTree, 0);
}

int removeAppNamesIn(const QString &folder, const std::function<bool(const QString &name, const struct stat &entry)> &isAppFile,
                     bool folderToo)
{
    const QByteArray name = QFile::encodeName(folder);
    const int fd = openOwnFolder(folder);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT)
            logWarning("🔒", "files", QStringLiteral("left %1 alone: %2").arg(folder, err == EPERM ? QStringLiteral("it belongs to another user") : folderProblem(name, err)));
        return 0;
    }
    int removed = 0;
    for (const QString &entry : namesIn(fd)) {
        const QByteArray entryName = QFile::encodeName(entry);
        struct stat info {};
        // An entry that vanished since the listing is skipped like a folder.
        if (::fstatat(fd, entryName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
        if (!isAppFile(entry, info)) continue;
        if (::unlinkat(fd, entryName.constData(), 0) == 0) ++removed;
    }
    // Listed afresh, since refused entries, folders and failed unlinks remain. Should the listing
    // itself fail, rmdir still refuses a folder that has entries.
    const bool empty = namesIn(fd).isEmpty();
    ::close(fd);
    // rmdir never follows a link: a folder swapped for one meanwhile stays.
    if (folderToo && empty) ::rmdir(name.constData());
    return removed;
}
