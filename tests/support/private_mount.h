// SPDX-License-Identifier: MIT
// A read-only or full folder without touching the machine: in a child process (forked, or a
// QProcess's child before its exec), a mount namespace of its own with a small tmpfs over the
// folder. Needs the privilege to mount (root here and in CI).
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

enum class MountKind {
    readOnly,
    full
};

// Only async-signal-safe calls and little stack: it may run between a vfork and the exec, on
// a small stack of its own. False when the system refuses.
inline bool mountPrivateTmpfs(const char *path, MountKind kind)
{
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Nothing mounted here may reach the parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const unsigned long flags = kind == MountKind::readOnly ? MS_RDONLY : 0;
    if (::mount("tmpfs", path, "tmpfs", flags, "size=64k,mode=0700") != 0) return false;
    if (kind == MountKind::full) {
        static const char filler[4096] = {};
        static char name[512];
        std::size_t n = 0;
        for (const char *p = path; *p && n < sizeof name - 16; ++p) name[n++] = *p;
        for (const char *p = "/.filler"; *p; ++p) name[n++] = *p;
        name[n] = '\0';
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return false;
        while (::write(fd, filler, sizeof filler) > 0) {
        }
        ::close(fd);
    }
    return true;
}
