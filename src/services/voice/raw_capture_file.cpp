// SPDX-License-Identifier: MIT
#include "services/voice/raw_capture_file.h"

#include "utils/async/compute_lane.h"
#include "utils/files/app_files.h"
#include "utils/files/own_files.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Streams captured bytes into an exclusively locked file and falls back to memory once a write
// fails. The file is opened in the caller, while appends and the close are jobs on the compute
// lane that each hold a shared pointer, so the object outlives its queued work. The first failed
// write diverts later chunks to the tail, and the close hands that tail back with the outcome. The
// orphan sweep relies on the same lock to tell abandoned files from ones still being recorded.
std::shared_ptr<RawCaptureFile> RawCaptureFile::create(const QString &path)
{
    for (;;) {
        const int fd = openNewOwnerOnlyFile(path, O_APPEND);
        if (fd < 0) {
            if (errno == EEXIST) return nullptr;
            throw std::runtime_error("cannot open " + path.toStdString() + ": " + std::strerror(errno));
        }
        // An orphan sweep may have locked and unlinked the new file before this lock: start over.
        struct stat info {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
            std::shared_ptr<RawCaptureFile> file(new RawCaptureFile);
            file->_fd = fd;
            return file;
        }
        ::close(fd);
    }
}

void RawCaptureFile::append(const std::shared_ptr<RawCaptureFile> &file, const QByteArray &chunk)
{
    ComputeLane::instance().post([file, chunk] {
        // Once a write has failed, the file gets nothing more, even if space returns: the tail
        // must stay the bytes that directly follow the file's end.
        if (file->_writeFailed) {
            file->_tail.append(chunk);
            return;
        }
        const char *p = chunk.constData();
        qsizetype left = chunk.size();
        while (left > 0 && file->_fd >= 0) {
            const ssize_t n = ::write(file->_fd, p, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Earlier passes may have written part of the chunk. If 1000 of 4096 bytes went
                // out, only the remaining 3096 go to the tail. A return of 0 sets no errno, so
                // ENOSPC stands in.
                file->_writeFailed = true;
                file->_writeErrno = n < 0 ? errno : ENOSPC;
                file->_tail.append(p, left);
                return;
            }
            p += n;
            left -= n;
        }
    });
}

RawCaptureFile::Closed RawCaptureFile::_closeNow()
{
    if (_fd >= 0 && ::close(_fd) != 0) _closeFailed = true;
    // Keeps the destructor from closing the same descriptor number again.
    _fd = -1;
    Closed closed;
    closed.fileComplete = !_writeFailed && !_closeFailed;
    closed.tail = std::move(_tail);
    if (_writeFailed) closed.reason = QString::fromLocal8Bit(std::strerror(_writeErrno));
    else if (_closeFailed) closed.reason = QStringLiteral("close failed");
    return closed;
}

QCoro::Task<RawCaptureFile::Closed> RawCaptureFile::close(std::shared_ptr<RawCaptureFile> file)
{
    // Runs after every append queued before it: the file is then complete.
    co_return co_await ComputeLane::instance().run([file] { return file->_closeNow(); });
}

void RawCaptureFile::closeLater(std::shared_ptr<RawCaptureFile> file)
{
    ComputeLane::instance().post([file] { file->_closeNow(); });
}

int RawCaptureFile::removeOrphans(const QString &folder, const std::optional<QDateTime> &since)
{
    if (!since) return 0;
    const int dir = openOwnFolder(folder);
    if (dir < 0) return 0;
    int removed = 0;
    for (const QString &entry : namesIn(dir)) {
        if (!entry.endsWith(QLatin1String(".pcm")) || !isAppFileName(AppFolder::recordings, entry)) continue;
        const QByteArray name = QFile::encodeName(entry);
        const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held by a running recorder (this process or another): not an orphan. Written before
        // the first start: the user's own.
        struct stat info {};
        // The non-blocking lock comes before the unlink, and is still held during it, so a file in
        // use is skipped without waiting.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && writtenSince(info, since) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dir, name.constData(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::close(dir);
    return removed;
}

RawCaptureFile::~RawCaptureFile()
{
    // Closing the descriptor also gives up the lock.
    if (_fd >= 0) ::close(_fd);
}
