// SPDX-License-Identifier: MIT
// Tests that play into or record from the private sound server hold this lock for their whole
// body, so parallel test processes never mix one test's playback into another's capture.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class SoundDeviceLock
{
public:
    // Blocks until no other process holds the lock. Without a lock file (an unwritable folder)
    // the test runs unlocked rather than not at all.
    SoundDeviceLock()
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString folder = runtime.isEmpty() ? QDir::tempPath() : runtime;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/velsa-test-sound.lock"));
        _fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_fd >= 0)
            while (::flock(_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~SoundDeviceLock()
    {
        if (_fd >= 0) ::close(_fd); // closing releases the lock
    }
    SoundDeviceLock(const SoundDeviceLock &) = delete;
    SoundDeviceLock &operator=(const SoundDeviceLock &) = delete;

private:
    int _fd = -1;
};
