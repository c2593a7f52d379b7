// SPDX-License-Identifier: MIT
#include "utils/files/instance_lock.h"

#include "support/private_mount.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace {
using Outcome = InstanceLock::Outcome;

// A lock file as a process that was killed leaves it: written, never removed.
void leaveLockOfDeadProcess(const QString &folder)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile file(folder + QStringLiteral("/velsa.lock"));
        _exit(file.tryLock(0) ? 0 : 1); // no destructor runs: the file stays, as after a kill
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/velsa.lock")));
}
} // namespace

TEST(InstanceLock, Acquire_WhileHeld_RefusedUntilReleased)
{
    TempAppDirs dirs;
    InstanceLock::Attempt first = InstanceLock::acquire(dirs.root());
    ASSERT_EQ(first.outcome, Outcome::acquired);
    ASSERT_TRUE(first.lock);
    const InstanceLock::Attempt second = InstanceLock::acquire(dirs.root());
    EXPECT_EQ(second.outcome, Outcome::heldByOtherProcess);
    EXPECT_FALSE(second.lock);
    first.lock.reset();
    EXPECT_EQ(InstanceLock::acquire(dirs.root()).outcome, Outcome::acquired);
}

// A process killed while it held the lock leaves the file behind; the next start takes it over.
TEST(InstanceLock, Acquire_HolderDied_TakenOver)
{
    TempAppDirs dirs;
    leaveLockOfDeadProcess(dirs.root());
    EXPECT_EQ(InstanceLock::acquire(dirs.root()).outcome, Outcome::acquired);
}

// A lock that cannot be made is not a running app: the outcome says so, with the reason.
TEST(InstanceLock, Acquire_CannotCreate_SaysWhy)
{
    struct Case {
        const char *name;
        std::optional<MountKind> mount;  // none: the folder is a plain file
        bool staleLock;                  // a dead process's lock was left before the folder became read-only
        const char *reason;
    };
    const Case cases[] = {
        {"read-only folder", MountKind::readOnly, false, "the folder is read-only"},
        {"read-only folder with a dead process's lock", MountKind::readOnly, true, "the folder is read-only"},
        {"full folder", MountKind::full, false, "the disk is full"},
        {"a file where the folder should be", std::nullopt, false, "the folder does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        const QString folder = dirs.root() + QStringLiteral("/support");
        if (c.mount) {
            ASSERT_TRUE(QDir().mkpath(folder));
        } else {
            QFile file(folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const QByteArray mountPoint = QFile::encodeName(folder);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            if (c.mount) {
                // The stale lock goes onto the tmpfs first; then the tmpfs is made read-only.
                if (!mountPrivateTmpfs(mountPoint.constData(), c.staleLock ? MountKind::full : *c.mount)) _exit(77);
                if (c.staleLock) {
                    QFile::remove(folder + QStringLiteral("/.filler"));
                    QFile lock(folder + QStringLiteral("/velsa.lock"));
                    if (!lock.open(QIODevice::WriteOnly)) _exit(78);
                    lock.write("999999999\nvelsa\n" + QSysInfo::machineHostName().toUtf8() + "\n");
                    lock.close();
                    if (::mount("none", mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
                }
            }
            const InstanceLock::Attempt attempt = InstanceLock::acquire(folder);
            const QByteArray report = QByteArray::number(int(attempt.outcome)) + ' ' + attempt.reason.toUtf8();
            (void)!::write(pipeFds[1], report.constData(), size_t(report.size()));
            _exit(0);
        }
        ::close(pipeFds[1]);
        QByteArray report;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) VELSA_SKIP_WITHOUT_INSTALL("mounting a private tmpfs needs the privilege to mount");
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(report, QByteArray::number(int(Outcome::cannotCreate)) + ' ' + c.reason);
    }
}
