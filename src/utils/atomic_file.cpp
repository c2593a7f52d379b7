// SPDX-License-Identifier: MIT
#include "utils/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// Replaces a file by writing a temporary neighbour, flushing it and renaming it over the target.
// Failures are thrown with the path and the OS error text, before the target's content has been
// touched.
[[noreturn]] void fail(const char *what, const QString &path, int err)
{
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(err));
}
} // namespace

void writeFileAtomically(const QString &path, const QByteArray &content, unsigned permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Same directory as the target, because rename() cannot cross file systems.
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
    // A stale ".tmp" would keep its old mode through O_TRUNC.
    if (::unlink(tmp.constData()) != 0 && errno != ENOENT) fail("cannot remove stale temporary of", path, errno);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(permissions));
    if (fd < 0) fail("cannot write", path, errno);
    qsizetype done = 0;
    // write may accept fewer bytes than asked, so the loop continues from what was taken.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved now, as close and unlink may overwrite errno.
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.constData());
            fail("cannot write", path, err);
        }
        done += n;
    }
    // Flushed before the rename, or a crash could leave the new name with missing content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        fail("cannot flush", path, err);
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        fail("cannot replace", path, err);
    }
}
