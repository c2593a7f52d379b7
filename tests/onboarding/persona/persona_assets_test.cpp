// SPDX-License-Identifier: MIT
// The generated persona clips: one per spoken line, long enough to be speech, and playable by the
// real player through the voice (needs espeak-ng at build time and a sound server at test time).
#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"

#include "platform/audio/audio_player_qt.h"
#include "support/sound_device_lock.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
bool haveClips()
{
    return QFileInfo::exists(AssetBundle(QStringLiteral(VELSA_ASSETS_DIR))
                                 .localPath(KivoVoice::clipAssetKey(QString::fromUtf8(persona::kBridgeLine))));
}
} // namespace

TEST(PersonaAssets, EveryLineHasAClipLongerThanAThirdOfASecond)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() && !haveClips())
        VELSA_SKIP_WITHOUT_INSTALL("espeak-ng not installed: no persona clips built");
    const AssetBundle folder{QStringLiteral(VELSA_ASSETS_DIR)};
    for (const char *line : persona::kAllLines) {
        const QFileInfo clip(folder.localPath(KivoVoice::clipAssetKey(QString::fromUtf8(line))));
        ASSERT_TRUE(clip.isFile()) << line;
        const double seconds = double(clip.size() - 44) / (16000 * 2); // 16 kHz mono 16-bit
        EXPECT_GT(seconds, 0.3) << line;
    }
}

TEST(PersonaAssets, GeneratedClipPlaysThroughTheRealPlayer)
{
    if (!haveClips()) VELSA_SKIP_WITHOUT_INSTALL("no persona clips built");
    SoundDeviceLock sound;
    // Declared before the voice: its destructor stops the player, which reports the state.
    bool completed = false;
    AudioPlayer::State last = AudioPlayer::State::Stopped;
    bool stopped = false;
    auto probe = std::make_unique<QtAudioPlayer>(); // selects the backend before Qt Multimedia's first use
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
    ClipKivoVoice voice([&] { return std::unique_ptr<AudioPlayer>(std::move(probe)); },
                        AssetBundle(QStringLiteral(VELSA_ASSETS_DIR)));
    auto run = [&]() -> QCoro::Task<> {
        co_await voice.speak(QString::fromUtf8(persona::kMeetLines[0]));
        completed = true;
    };
    auto task = run();
    ASSERT_TRUE(pumpUntil([&] { return voice.player() != nullptr; }, 20000));
    QObject::connect(voice.player(), &AudioPlayer::stateChanged, [&](quint64, AudioPlayer::State s) {
        last = s;
        stopped = stopped || s == AudioPlayer::State::Stopped;
    });
    ASSERT_TRUE(pumpUntil([&] { return completed; }, 30000));
    EXPECT_EQ(last, AudioPlayer::State::Completed);
    EXPECT_FALSE(stopped) << "a clip played to its end, with no silent beat after it";
}
