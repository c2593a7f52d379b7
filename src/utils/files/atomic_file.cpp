// SPDX-License-Identifier: MIT
#include "utils/files/atomic_file.h"

#include "utils/files/install_presence.h"
#include "utils/files/own_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Puts whole files in place by filling a temporary file beside the target and then giving it the
// final name. Both public functions share writeTemporary and differ in the last step: a rename
// replaces the target, a hard link leaves an existing one alone. Failed system calls end here as
// an exception, so callers that clean up first save errno beforehand.
[[noreturn]] void fail(const char *what, const QString &path, int err)
{
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(err));
}

// "<name>.tmp-<pid>-<n>" files of processes that no longer run, and "<name>.tmp" (the single
// temporary name of older builds), which could otherwise linger readable beside the target.
void removeDeadTemporaries(const QString &path)
{
    // Having no such file is the usual case, so ENOENT is no error.
    if (::unlink(QFile::encodeName(path + QStringLiteral(".tmp")).constData()) != 0 && errno != ENOENT)
        fail("cannot remove stale temporary of", path, errno);
    const QFileInfo target(path);
    const QDir dir = target.absoluteDir();
    const QString prefix = target.fileName() + QStringLiteral(".tmp-");
    for (const QString &name : dir.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        bool ok = false;
        // For "a.json.tmp-123-4" the prefix is cut off and "123-4" yields the process id 123.
        const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&ok);
        // Signal 0 only tests whether the process exists. Just ESRCH proves it gone; EPERM means
        // it runs under another user, so its file stays. Ids of 0 or below are skipped because
        // kill takes them as process groups.
        if (ok && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) QFile::remove(dir.filePath(name));
    }
}

// False with errno set when a write fails.
bool writeAll(int fd, const QByteArray &content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0) {
            // Interrupted before any byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked; the loop goes on from where it stopped.
        done += n;
    }
    return true;
}

// Writes and flushes a new temporary file beside `path` and returns its name.
QByteArray writeTemporary(const QString &path, const QByteArray &content, unsigned permissions)
{
    // Keeps names apart within a process, as the process id does between processes.
    static std::atomic<unsigned> counter{0};
    InstallPresence::instance().refuseIfLost(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    removeDeadTemporaries(path);
    const QByteArray tmp =
        QFile::encodeName(path + QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(counter.fetch_add(1)));
    const int fd = openNewOwnerOnlyFile(QFile::decodeName(tmp));
    if (fd < 0) fail("cannot write", path, errno);
    if (::fchmod(fd, mode_t(permissions)) != 0 || !writeAll(fd, content)) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.constData());
        fail("cannot write", path, err);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        fail("cannot flush", path, err);
    }
    return tmp;
}
} // namespace

void writeFileAtomically(const QString &path, const QByteArray &content, unsigned permissions)
{
    const QByteArray tmp = writeTemporary(path, content, permissions);
    // The content was flushed before this point, so the name never moves to data still waiting to
    // be written.
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        fail("cannot replace", path, err);
    }
}

bool createFileAtomically(const QString &path, const QByteArray &content, unsigned permissions)
{
    const QByteArray tmp = writeTemporary(path, content, permissions);
    // link() never replaces: of two processes creating the file at once, exactly one wins.
    const int result = ::link(tmp.constData(), QFile::encodeName(path).constData());
    // Saved at once, since the unlink below may overwrite errno. That unlink removes only the
    // temporary name; a linked target keeps the content.
    const int err = errno;
    ::unlink(tmp.constData());
    if (result == 0) return true;
    if (err == EEXIST) return false;
    fail("cannot create", path, err);
}
