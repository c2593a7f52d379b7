// SPDX-License-Identifier: MIT
#include "utils/files/pass_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two independent one-byte locks on one open file: byte 0 carries the flag, byte 1 a hold that is
// shared or exclusive. They are open-file-description locks, tied to the descriptor and not the
// process, so two PassLock objects in one process also exclude each other. Setting a lock does not
// wait: each try answers at once.
constexpr off_t kFlagByte = 0;
constexpr off_t kHoldByte = 1;

struct flock range(short type, off_t start)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    lock.l_pid = 0;  // required by the OFD calls
    return lock;
}

bool setRange(int fd, short type, off_t start)
{
    struct flock lock = range(type, start);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

std::unique_ptr<PassLock> PassLock::open(const QString &path, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    // Checked on the descriptor, because O_CREAT also opens a file that was already there.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        if (why) *why = QStringLiteral("not a plain file of this user");
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PassLock>(new PassLock(fd));
}

PassLock::~PassLock()
{
    ::close(_fd);  // lets go of both bytes
}

bool PassLock::tryHoldShared() { return setRange(_fd, F_RDLCK, kHoldByte); }
// On an object that holds the byte shared this converts the lock; if another holder prevents that,
// the shared hold remains.
bool PassLock::tryHoldExclusive() { return setRange(_fd, F_WRLCK, kHoldByte); }
void PassLock::releaseHold() { setRange(_fd, F_UNLCK, kHoldByte); }

bool PassLock::tryRaiseFlag() { return setRange(_fd, F_WRLCK, kFlagByte); }
void PassLock::lowerFlag() { setRange(_fd, F_UNLCK, kFlagByte); }

bool PassLock::flagRaisedElsewhere() const
{
    // A read probe conflicts with a write lock, which is what a raised flag is. This descriptor's
    // own lock does not conflict, so its own flag is not reported.
    struct flock probe = range(F_RDLCK, kFlagByte);
    if (::fcntl(_fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}
