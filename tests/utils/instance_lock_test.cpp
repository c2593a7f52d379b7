// SPDX-License-Identifier: MIT
#include "utils/instance_lock.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

TEST(InstanceLock, Acquire_WhileHeld_RefusedUntilReleased)
{
    TempAppDirs dirs;
    auto first = InstanceLock::acquire(dirs.root());
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceLock::acquire(dirs.root()));
    first.reset();
    EXPECT_TRUE(InstanceLock::acquire(dirs.root()));
}

// A process killed while it held the lock leaves the file behind; the next start takes it over.
TEST(InstanceLock, Acquire_HolderDied_TakenOver)
{
    TempAppDirs dirs;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile file(dirs.root() + QStringLiteral("/velsa.lock"));
        _exit(file.tryLock(0) ? 0 : 1); // no destructor runs: the file stays, as after a kill
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(dirs.root() + QStringLiteral("/velsa.lock")));
    EXPECT_TRUE(InstanceLock::acquire(dirs.root()));
}
