// SPDX-License-Identifier: MIT
#include "resets/player/reset_voice.h"

#include "platform/audio/audio_player_fake.h"
#include "support/test_env.h"
#include "utils/text/spoken_clip_key.h"
#include "utils/async/timer_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {
// What every player made by the factory did, kept after the player is released.
struct PlayerLog {
    // Full paths in the order of the play() calls, whether or not a clip ran to its end.
    QStringList played;
    // One entry for each setVolume(), so the length counts the steps of a fade.
    QList<double> volumes;
    bool looping = false;
    // Set by the player's destructor; the log is shared, so it can still be read afterwards.
    bool released = false;
    int stops = 0;
};

// Writes each call to the log. play() and stop() also go on to the fake, while volume and looping
// are only recorded.
class LoggingPlayer : public FakeAudioPlayer
{
public:
    explicit LoggingPlayer(std::shared_ptr<PlayerLog> log) : _log(std::move(log)) {}
    ~LoggingPlayer() override { _log->released = true; }
    void play(const QString &path, quint64 tag) override
    {
        _log->played.append(path);
        FakeAudioPlayer::play(path, tag);
    }
    void stop() override
    {
        ++_log->stops;
        FakeAudioPlayer::stop();
    }
    void setVolume(double v) override { _log->volumes.append(v); }
    void setLooping(bool on) override { _log->looping = on; }

private:
    std::shared_ptr<PlayerLog> _log;
};

// Gives each test a temporary asset directory with two voice clips and the ambience file, and
// timers that move only on advance().
class ResetAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TimerSource::setCurrentForTest(&timers);
        addClip("Breathe in");
        addClip("Breathe out");
        writeFile(QString::fromLatin1(ResetAmbience::kAsset));
    }
    void TearDown() override { TimerSource::setCurrentForTest(nullptr); }

    void writeFile(const QString &key)
    {
        const QString path = dir.path() + u'/' + key;
        // The key contains folders, as in audio/resets/, which have to exist before the file can
        // be opened.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 16,044 zero bytes, so not a valid WAV file. That is enough here, since the tests compare
        // paths and not sound.
        f.write(QByteArray(44 + 32 * 500, '\0'));
    }
    // Uses the same key function as the voice, so the file lies where the voice looks for it.
    void addClip(const QString &line) { writeFile(ResetVoice::clipAssetKey(line)); }
    QString clipPath(const QString &line) const { return dir.path() + u'/' + ResetVoice::clipAssetKey(line); }

    AudioPlayerFactory factory()
    {
        return [this] {
            // One log per player, so logs.size() tells how many players were made. Voice and
            // ambience share the list when both get this factory.
            logs.push_back(std::make_shared<PlayerLog>());
            return std::unique_ptr<AudioPlayer>(new LoggingPlayer(logs.back()));
        };
    }
    // Runs the voice's pending lookups and starts (each waits one loop turn).
    static void settle()
    {
        // Used before checking that nothing more was played: waiting for a condition cannot show
        // that something stays away, so the loop simply turns often enough.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    ManualTimerSource timers;
    std::vector<std::shared_ptr<PlayerLog>> logs;
};

QStringList allPlayed(const std::vector<std::shared_ptr<PlayerLog>> &logs)
{
    QStringList out;
    // Ordered by player first and by time only within one player.
    for (const auto &l : logs) out += l->played;
    return out;
}
} // namespace

TEST(ResetVoiceKey, HashesUtf16UnitsWithFixedWidthHalves)
{
    // Clip files are found by this name, so a change in the hash would leave existing clips
    // unfound; the fixed value catches that.
    EXPECT_EQ(ResetVoice::clipAssetKey(QStringLiteral("abc")), QStringLiteral("audio/resets/e71fa2190541574b.wav"));
    // A text whose high half is below 2^28 still shows eight digits for it.
    for (int i = 0;; ++i) {
        const QString text = QStringLiteral("line %1").arg(i);
        // Skips texts whose top four bits are set. About one text in sixteen passes, so the
        // endless loop ends soon.
        if ((fnv1a64Utf16(text) >> 60) != 0) continue;
        const QString key = ResetVoice::clipAssetKey(text);
        EXPECT_TRUE(key.startsWith(QStringLiteral("audio/resets/0"))) << key.toStdString();
        // 16 hex digits and the four characters of ".wav"; without padding the name would be
        // shorter.
        EXPECT_EQ(key.size(), QStringLiteral("audio/resets/").size() + 16 + 4);
        break;
    }
}

TEST_F(ResetAudioTest, CuesSupersedeAndStopWins)
{
    ResetVoice voice(factory(), AssetBundle(dir.path()));
    // A second cue pre-empts the first: only the second line ever starts.
    voice.cue(QStringLiteral("Breathe in"));
    // Follows with no loop turn in between, while the first cue is still waiting to start.
    voice.cue(QStringLiteral("Breathe out"));
    ASSERT_TRUE(pumpUntil([&] { return !allPlayed(logs).isEmpty(); }, 5000));
    settle();
    // A list of exactly one path: the first line was dropped, not merely played earlier.
    EXPECT_EQ(allPlayed(logs), QStringList{clipPath(QStringLiteral("Breathe out"))});

    // A cue followed at once by stop plays nothing.
    voice.cue(QStringLiteral("Breathe in"));
    // stop() must also cancel a cue that has not reached the player yet, or the line would start
    // after the stop.
    runTask(voice.stop());
    settle();
    EXPECT_EQ(allPlayed(logs).size(), 1);

    // A later line interrupts the one playing.
    voice.cue(QStringLiteral("Breathe in"));
    ASSERT_TRUE(pumpUntil([&] { return allPlayed(logs).size() == 2; }, 5000));
    EXPECT_EQ(logs.size(), 1u) << "the voice reuses one player";
}

TEST_F(ResetAudioTest, VoiceOffAndMissingClipsStaySilent)
{
    ResetVoice voice(factory(), AssetBundle(dir.path()));
    voice.setEnabled(false);
    const quint64 before = voice.generation();
    voice.cue(QStringLiteral("Breathe in"));
    // With the voice off, cue() returns before it touches the generation, so it does not count as
    // a newer cue.
    EXPECT_EQ(voice.generation(), before);
    settle();
    EXPECT_TRUE(allPlayed(logs).isEmpty());

    voice.setEnabled(true);
    // Looks the clip up while its file is missing, so the miss is already stored when the file
    // appears.
    runTask(voice.prewarm({QStringLiteral("Not shipped")}));
    addClip(QStringLiteral("Not shipped")); // too late: the miss is remembered for the process
    voice.cue(QStringLiteral("Not shipped"));
    settle();
    EXPECT_TRUE(allPlayed(logs).isEmpty());
}

TEST_F(ResetAudioTest, AmbienceFadesInLoopsAndIgnoresASecondStart)
{
    ResetVoice voice(factory(), AssetBundle(dir.path()));
    ResetAmbience ambience(factory(), AssetBundle(dir.path()), &voice);
    runTask(ambience.start());
    runTask(ambience.start());
    // The second start made no player, and the volumes below show that it did not restart the fade
    // either.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0]->looping);
    EXPECT_EQ(logs[0]->played, QStringList{dir.path() + u'/' + QString::fromLatin1(ResetAmbience::kAsset)});
    for (int i = 0; i < 60; ++i) timers.advance(50ms);
    // The starting 0 and 50 steps of 0.012 make 51 values. The loop runs 60 steps, so it also
    // shows that the ramp ends.
    ASSERT_EQ(logs[0]->volumes.size(), 51);
    EXPECT_DOUBLE_EQ(logs[0]->volumes.front(), 0);
    // Halfway through: 25 x 0.6 / 50 = 0.3.
    EXPECT_DOUBLE_EQ(logs[0]->volumes[25], 0.3);
    EXPECT_DOUBLE_EQ(logs[0]->volumes.back(), 0.6);
}

TEST_F(ResetAudioTest, AmbienceStopDuringFadeInFadesFromTopThenReleases)
{
    ResetVoice voice(factory(), AssetBundle(dir.path()));
    ResetAmbience ambience(factory(), AssetBundle(dir.path()), &voice);
    runTask(ambience.start());
    for (int i = 0; i < 10; ++i) timers.advance(50ms); // 10 ramp steps: 0.12
    bool stopped = false;
    // The coroutine keeps its arguments, not a temporary lambda's captures.
    auto stopAndMark = [](ResetAmbience &a, bool &done) -> QCoro::Task<> {
        co_await a.stop();
        done = true;
    };
    auto stopping = stopAndMark(ambience, stopped);
    // stop() has already run up to its first wait, so playing() is false while the fade-out is
    // still to come.
    EXPECT_FALSE(ambience.playing());
    for (int i = 0; i < 30 && !stopped; ++i) timers.advance(50ms);
    ASSERT_TRUE(stopped);
    const QList<double> &v = logs[0]->volumes;
    // The starting 0, ten steps up and 25 values down, 36 in all.
    ASSERT_EQ(v.size(), 1 + 10 + 25);
    EXPECT_NEAR(v[10], 0.12, 1e-12);
    // The fade-out begins at the full 0.6 even though the fade-in had only reached 0.12.
    EXPECT_DOUBLE_EQ(v[11], 0.6);
    // The 25 values span 24 intervals, so each step is 0.6 / 24 = 0.025, and v[35] is exactly 0.
    EXPECT_NEAR(v[12], 0.575, 1e-12);
    EXPECT_DOUBLE_EQ(v.back(), 0);
    EXPECT_TRUE(logs[0]->released);

    // A new start after the stop: a fresh player with its own fade-in.
    runTask(ambience.start());
    ASSERT_EQ(logs.size(), 2u);
    timers.advance(50ms);
    EXPECT_EQ(logs[1]->volumes, (QList<double>{0, 0.6 / 50}));
}

TEST_F(ResetAudioTest, AmbienceWaitsForTheVoiceAndAStartCutsAFadeOut)
{
    ResetVoice voice(factory(), AssetBundle(dir.path()));
    ResetAmbience ambience(factory(), AssetBundle(dir.path()), &voice);
    voice.setEnabled(false);
    runTask(ambience.start());
    // With the voice off the start ends before the factory is called, so there is no player at
    // all.
    EXPECT_TRUE(logs.empty());
    voice.setEnabled(true);

    runTask(ambience.start());
    auto stopping = ambience.stop();
    // One step into the fade-out, so the old player is still held when the next start comes.
    timers.advance(50ms);
    runTask(ambience.start()); // a start during the fade-out ends it early and releases the old player
    timers.advance(50ms);
    // The second start must not be taken for a repeat of the first: the ambience was already
    // stopping, so it gets a new player.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_TRUE(logs[0]->released);
    EXPECT_FALSE(logs[1]->released);
    EXPECT_TRUE(ambience.playing());
}
