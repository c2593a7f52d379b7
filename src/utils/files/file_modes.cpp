// SPDX-License-Identifier: MIT
#include "utils/files/file_modes.h"

#include <QFile>

#include <sys/stat.h>

// Keeps what the app stores private from two sides: a process-wide umask for whatever is created
// later, and a chmod for a name that already exists.
void useOwnerOnlyFileModes()
{
    ::umask(077);
}

bool makeOwnerOnly(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    const mode_t wanted = S_ISDIR(info.st_mode) ? kOwnerOnlyFolderMode : kOwnerOnlyFileMode;
    // The mask takes in the setuid, setgid and sticky bits, so 04600 is reset to 0600 too.
    if ((info.st_mode & 07777) == wanted) return true;
    return ::chmod(name.constData(), wanted) == 0;
}
