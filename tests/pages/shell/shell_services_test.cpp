// SPDX-License-Identifier: MIT
#include "pages/shell/shell_services.h"
#include "pages/today_cloud_source.h"
#include "services/sync/voice_download_engine.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

// The shell's counter takes the engine's running total and signals once per engine change.
TEST(RestoredClipsFollow, TakesTotalAndForwardsEachChange)
{
    ClipCountNotifier notifier;
    notifier.add(3);
    RestoredClipsCounter counter;
    followClipCount(counter, notifier);
    EXPECT_EQ(counter.value(), 3);

    QSignalSpy spy(&counter, &RestoredClipsCounter::changed);
    notifier.add(2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(counter.value(), 5);
}

// Both the shell's default counter and the Today source hear the download engine's clips,
// also after the engine was replaced.
TEST(RestoredClipsFollow, DefaultsAndTodaySourceFollowTheEngine)
{
    for (int round = 0; round < 2; ++round) {
        VoiceDownloadEngine::resetInstanceForTest();
        RestoredClipsCounter *counter = ShellServices::defaults().restoredCount;
        ASSERT_NE(counter, nullptr);
        QSignalSpy shellSpy(counter, &RestoredClipsCounter::changed);
        QSignalSpy todaySpy(&TodayCloudSource::instance(), &TodayCloudSource::restoredCountChanged);

        VoiceDownloadEngine::instance().restoredCount().add(1);
        EXPECT_EQ(shellSpy.count(), 1) << "round " << round;
        EXPECT_EQ(counter->value(), 1) << "round " << round;
        EXPECT_EQ(todaySpy.count(), 1) << "round " << round;
    }
}
