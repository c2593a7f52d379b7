// SPDX-License-Identifier: MIT
// A fixture for screens that play resets: a silent voice and ambience (no clips) and a fake
// frame ticker that the test advances itself.
#pragma once

#include "platform/audio/audio_player_fake.h"
#include "platform/system/frame_ticker.h"
#include "resets/player/reset_voice.h"

#include <gtest/gtest.h>
#include <memory>

class SilentResetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetVoice::setInstanceForTest(&voice);
        ResetAmbience::setInstanceForTest(&ambience);
        FrameTicker::setFactoryForTest([this] {
            auto t = std::make_unique<FakeFrameTicker>();
            ticker = t.get();
            return std::unique_ptr<FrameTicker>(std::move(t));
        });
    }
    void TearDown() override
    {
        FrameTicker::setFactoryForTest({});
        ResetAmbience::setInstanceForTest(nullptr);
        ResetVoice::setInstanceForTest(nullptr);
    }
    static std::unique_ptr<AudioPlayer> fake() { return std::make_unique<FakeAudioPlayer>(); }

    ResetVoice voice{&SilentResetsTest::fake, AssetBundle(QStringLiteral("/nonexistent"))};
    ResetAmbience ambience{&SilentResetsTest::fake, AssetBundle(QStringLiteral("/nonexistent")), &voice};
    FakeFrameTicker *ticker = nullptr;
};
