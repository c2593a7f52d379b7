// SPDX-License-Identifier: MIT
#include "services/sync/sync_state.h"

#include "data/repository_test_support.h"

#include <gtest/gtest.h>
#include <utility>

// Reaches the private steps this file checks.
struct SyncStateTestPeer {
    static constexpr auto _get = &SyncState::_get;
    static constexpr auto _set = &SyncState::_set;
};

namespace {
class SyncStateTest : public RepositoryTest
{
};
} // namespace

TEST_F(SyncStateTest, Reads_FreshDatabase_Defaults)
{
    EXPECT_FALSE(runTask(SyncState::isEnabled()));
    EXPECT_FALSE(runTask(SyncState::isBackfillDone()));
    EXPECT_FALSE(runTask(SyncState::isFramesRepushDone()));
    EXPECT_EQ(runTask(SyncState::getLastPulledAt()), std::nullopt);
}

TEST_F(SyncStateTest, IsEnabled_StoredValues_OnlyOneIsOn)
{
    // Only the exact text "1" reads as on: the word true, an empty value and a 1 with a leading
    // space are all off, so the value is neither trimmed nor parsed as a boolean.
    const struct {
        const char *stored;
        bool on;
    } cases[] = {{"1", true}, {"0", false}, {"true", false}, {"", false}, {" 1", false}};
    for (const auto &c : cases) {
        // Every pass writes the same key, so the cases hold only if _set replaces the earlier
        // value.
        runTask(SyncStateTestPeer::_set(QStringLiteral("enabled"), QString::fromLatin1(c.stored)));
        EXPECT_EQ(runTask(SyncState::isEnabled()), c.on) << c.stored;
    }
}

TEST_F(SyncStateTest, Writes_FlagsSwitchAndCursor_ReadBack)
{
    runTask(SyncState::setEnabled(true));
    EXPECT_EQ(runTask(SyncStateTestPeer::_get(QStringLiteral("enabled"))), QStringLiteral("1"));
    runTask(SyncState::setEnabled(false));
    EXPECT_EQ(runTask(SyncStateTestPeer::_get(QStringLiteral("enabled"))), QStringLiteral("0"));

    runTask(SyncState::markBackfillDone());
    runTask(SyncState::markFramesRepushDone());
    EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
    EXPECT_TRUE(runTask(SyncState::isFramesRepushDone()));

    runTask(SyncState::setLastPulledAt(QStringLiteral("2026-03-01T10:00:00.123456Z")));
    // The cursor comes back as the same text, with all six fraction digits.
    EXPECT_EQ(runTask(SyncState::getLastPulledAt()), QStringLiteral("2026-03-01T10:00:00.123456Z"));
    // Four keys were written: the switch, the two flags and the cursor. The switch was set twice,
    // so a second write must replace its row, not add one.
    EXPECT_EQ(countRows("sync_state"), 4);
}
