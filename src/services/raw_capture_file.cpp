// SPDX-License-Identifier: MIT
#include "services/raw_capture_file.h"

#include "utils/compute_lane.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

// Writes captured audio to an append-only file through jobs on the compute lane. Opening happens
// on the calling thread; append and close queue jobs that share ownership of the file, so it
// outlives them. A failed write or close sets _failed, which close reports at the end.
std::shared_ptr<RawCaptureFile> RawCaptureFile::open(const QString &path)
{
    std::shared_ptr<RawCaptureFile> file(new RawCaptureFile);
    file->_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file->_fd < 0) throw std::runtime_error("cannot open " + path.toStdString());
    return file;
}

void RawCaptureFile::append(const std::shared_ptr<RawCaptureFile> &file, const QByteArray &chunk)
{
    ComputeLane::instance().post([file, chunk] {
        const char *p = chunk.constData();
        qsizetype left = chunk.size();
        while (left > 0 && file->_fd >= 0) {
            // A write may take only part: 5000 of 8000 bytes leaves 3000 for the next pass.
            const ssize_t n = ::write(file->_fd, p, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                file->_failed = true;
                return;
            }
            p += n;
            left -= n;
        }
    });
}

bool RawCaptureFile::_closeNow()
{
    if (_fd >= 0 && ::close(_fd) != 0) _failed = true;
    // Cleared even after a failed close, so the descriptor is not closed twice and later appends
    // write nothing.
    _fd = -1;
    return !_failed;
}

QCoro::Task<bool> RawCaptureFile::close(std::shared_ptr<RawCaptureFile> file)
{
    // Runs after every append queued before it: the file is then complete.
    co_return co_await ComputeLane::instance().run([file] { return file->_closeNow(); });
}

void RawCaptureFile::closeLater(std::shared_ptr<RawCaptureFile> file)
{
    ComputeLane::instance().post([file] { file->_closeNow(); });
}

RawCaptureFile::~RawCaptureFile()
{
    if (_fd >= 0) ::close(_fd);
}
