// SPDX-License-Identifier: MIT
#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"

#include "platform/audio/audio_player_fake.h"
#include "support/test_env.h"
#include "utils/async/timer_source.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs a task in the background and records when it ends.
struct Tracked {
    // Shared with the running coroutine, so the flag stays valid when a Tracked is moved or goes
    // away before its task ends.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    QCoro::Task<> driver;
};

// Both arguments are taken by value, so they live in the coroutine frame while it is suspended.
// The flag is set only after the awaited task returns; one that throws leaves it false.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

// QCoro tasks start eagerly, so the task has already run to its first suspension by the time it is
// passed in, and one that never suspends is done on return.
Tracked start(QCoro::Task<> task)
{
    Tracked t;
    t.driver = track(std::move(task), t.done);
    return t;
}

// Runs a voice on two hand-driven time lines: the manual clock for silent beats and gaps, and the
// fake player for clip playback. Tests pump the event loop until the voice is waiting on one of
// them, then advance that one.
class KivoVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { TimerSource::setCurrentForTest(&clock); }
    // Cleared before the members are destroyed, so the global source never points at a dead clock.
    void TearDown() override { TimerSource::setCurrentForTest(nullptr); }

    // A clip of `ms` for `text` in the asset folder (the fake player reads its length from the size).
    void addClip(const QString &text, int ms)
    {
        const QString path = dir.path() + u'/' + KivoVoice::clipAssetKey(text);
        // The key holds folders of its own, so the parent path has to exist before the file can be
        // opened.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 44 bytes, then 32 bytes per millisecond (16 kHz mono 16-bit): 700 ms makes 22,444 bytes.
        f.write(QByteArray(44 + 32 * ms, '\0'));
    }
    // Lets the asset probes (one event-loop turn each) run.
    void settle(const std::function<bool()> &until) { ASSERT_TRUE(pumpUntil(until, 10000)); }
    void settleTurns()
    {
        // The condition never holds, so this pumps until the limit runs out. It suits tests that
        // expect nothing more to happen.
        pumpUntil([] { return false; }, 30);
    }

    // Declared before the voice, so the clock and the folder outlive it on destruction.
    ManualTimerSource clock;
    QTemporaryDir dir;
    // Not owned: the voice holds the player. It is null until the factory has run, hence the null
    // checks in the tests. Its place above the voice also keeps this initialiser from wiping a
    // pointer the factory has set.
    FakeAudioPlayer *fake = nullptr;
    ClipKivoVoice voice{[this] {
                            auto p = std::make_unique<FakeAudioPlayer>();
                            fake = p.get();
                            return std::unique_ptr<AudioPlayer>(std::move(p));
                        },
                        AssetBundle(dir.path())};
};

TEST(KivoVoiceBeat, FollowsTheWordCount)
{
    // The values fit about 384.6 ms a word, rounded and held between 900 and 6000: three words
    // give 1154, while sixteen would give 6154 and are cut to 6000. Blank text gets the lower
    // bound.
    const struct {
        const char *text;
        int ms;
    } cases[] = {
        {"Hello", 900},
        {"", 900},
        {"   ", 900},
        {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen", 6000},
        {"a \u2014 b", 1154},         // a dash counts as a word
        {"  a\t\nb  c ", 1154},        // runs of any white space split once
        {persona::kMeetLines[0], 1538},
        {persona::kMeetLines[1], 6000},
        {persona::kMeetLines[2], 6000},
        {persona::kMeetLines[3], 4231},
        {persona::kMeetLines[4], 6000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipKivoVoice::_silentBeat(QString::fromUtf8(c.text)).count(), c.ms) << c.text;
}

TEST(KivoVoiceKey, DependsOnEveryCharacter)
{
    const QString line = QString::fromUtf8(persona::kMeetLines[0]);
    EXPECT_EQ(KivoVoice::clipAssetKey(line), KivoVoice::clipAssetKey(QString::fromUtf8("Hi \u2014 I'm Kivo.")));
    // Only the dash differs, an en dash for an em dash, and that is enough to give another key.
    EXPECT_NE(KivoVoice::clipAssetKey(line), KivoVoice::clipAssetKey(QString::fromUtf8("Hi \u2013 I'm Kivo.")));
    EXPECT_TRUE(KivoVoice::clipAssetKey(line).startsWith(QLatin1String("audio/onboarding/")));
    EXPECT_TRUE(KivoVoice::clipAssetKey(line).endsWith(QLatin1String(".wav")));
    // 17 characters for the folder prefix, 16 for the name and 4 for the extension.
    EXPECT_EQ(KivoVoice::clipAssetKey(line).size(), 17 + 16 + 4);
}

TEST_F(KivoVoiceTest, LineWithoutClipTakesItsBeatExactly)
{
    auto t = start(voice.speak(QStringLiteral("Hi \u2014 I'm Kivo.")));
    // Time may only move once the beat is waiting on the clock. An earlier advance would pass
    // before the wait began and the beat would end late.
    settle([&] { return clock.sleepers() == 1; });
    // Four words, counting the dash, make a beat of 1538 ms.
    clock.advance(1537ms);
    EXPECT_FALSE(*t.done);
    clock.advance(1ms);
    EXPECT_TRUE(*t.done);
    // Without a clip the voice need not create a player at all, so both outcomes pass.
    EXPECT_TRUE(fake == nullptr || fake->playedPaths().isEmpty());
}

TEST_F(KivoVoiceTest, ClipPlaysToItsEndWithoutBeat)
{
    addClip(QStringLiteral("Hello there"), 700);
    auto t = start(voice.speak(QStringLiteral("Hello there")));
    settle([&] { return fake && fake->loaded(); });
    fake->advance(699ms);
    EXPECT_FALSE(*t.done);
    fake->advance(1ms);
    EXPECT_TRUE(*t.done);
    // Nobody sleeps on the clock: a played clip is not followed by a beat.
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(KivoVoiceTest, SupersededSpeakEndsAtOnceUnplayed)
{
    addClip(QStringLiteral("first"), 500);
    addClip(QStringLiteral("second"), 500);
    auto a = start(voice.speak(QStringLiteral("first")));
    // No event-loop turn passes between the two calls, so the first line is still probing for its
    // clip when the second supersedes it. That is why only the second reaches the player.
    auto b = start(voice.speak(QStringLiteral("second")));
    settle([&] { return *a.done && fake && fake->loaded(); });
    ASSERT_EQ(fake->playedPaths().size(), 1);
    EXPECT_TRUE(fake->playedPaths().first().endsWith(KivoVoice::clipAssetKey(QStringLiteral("second"))));
    EXPECT_FALSE(*b.done);
}

TEST_F(KivoVoiceTest, StopDuringClipEndsItWithNoBeat)
{
    addClip(QStringLiteral("long line"), 3000);
    auto t = start(voice.speak(QStringLiteral("long line")));
    settle([&] { return fake && fake->loaded(); });
    fake->advance(1000ms);
    auto s = start(voice.stop());
    // Checked without pumping the event loop: both the stop and the interrupted speak must finish
    // within the call.
    EXPECT_TRUE(*s.done);
    EXPECT_TRUE(*t.done); // completes at the stop
    EXPECT_FALSE(fake->loaded());
    // An interrupted clip must not be taken for a failed one, which would fall back to a beat.
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(KivoVoiceTest, FailedPlayTakesTheBeat)
{
    addClip(QStringLiteral("gone"), 500);
    // Prewarming makes the voice remember that the clip exists. With the file removed afterwards,
    // the failure comes from the player and not from the probe.
    runTask(voice.prewarmSequence({QStringLiteral("gone")}));
    QFile::remove(dir.path() + u'/' + KivoVoice::clipAssetKey(QStringLiteral("gone"))); // the cache still says yes
    auto t = start(voice.speak(QStringLiteral("gone")));
    settle([&] { return clock.sleepers() == 1; });
    // The attempt counts as a played path even though the file is gone.
    EXPECT_EQ(fake->playedPaths().size(), 1);
    clock.advance(899ms);
    EXPECT_FALSE(*t.done);
    clock.advance(1ms);
    EXPECT_TRUE(*t.done);
}

TEST_F(KivoVoiceTest, SequenceReportsLinesAndHonoursTheGap)
{
    // Each entry pairs the line's index with the clock time at which it was reported.
    std::vector<std::pair<int, std::int64_t>> seen;
    auto t = start(voice.speakSequence({QStringLiteral("one"), QStringLiteral("two")}, 100ms,
                                       [&](int i) { seen.emplace_back(i, clock.elapsedMs()); }));
    settle([&] { return clock.sleepers() == 1; });
    // This one advance runs past the end of the beat at 900 and into the gap; the second line is
    // due at 1000, so only the first has been reported.
    clock.advance(999ms); // beat 900 + gap 100
    EXPECT_EQ(seen.size(), 1u);
    clock.advance(1ms);
    settle([&] { return seen.size() == 2; });
    EXPECT_EQ(seen[1], std::make_pair(1, std::int64_t(1000)));
    // The second line probes for its own clip before its beat begins, so the loop has to turn
    // again.
    settle([&] { return clock.sleepers() == 1; });
    clock.advance(900ms);
    // The beat alone ends the sequence: the gap lies between lines and is not added after the
    // last.
    EXPECT_TRUE(*t.done);
}

TEST_F(KivoVoiceTest, StopDuringSequenceSpeaksNoFurtherLine)
{
    addClip(QStringLiteral("one"), 400);
    addClip(QStringLiteral("two"), 400);
    std::vector<int> seen;
    auto t = start(voice.speakSequence({QStringLiteral("one"), QStringLiteral("two")}, 480ms,
                                       [&](int i) { seen.push_back(i); }));
    settle([&] { return fake && fake->loaded(); });
    auto s = start(voice.stop());
    settleTurns();
    // Moves both time lines far past the clip and the 480 ms gap, with pumping on either side, so
    // a line still pending would show up in the checks below.
    clock.advance(10s);
    fake->advance(10s);
    settleTurns();
    EXPECT_TRUE(*t.done);
    EXPECT_EQ(seen, std::vector<int>{0});
    EXPECT_EQ(fake->playedPaths().size(), 1);
}

TEST_F(KivoVoiceTest, PrewarmSupersedesNothingAndLoadsEachKeyOnce)
{
    addClip(QStringLiteral("kept"), 600);
    auto t = start(voice.speak(QStringLiteral("kept")));
    settle([&] { return fake && fake->loaded(); });
    // A changed generation would mean that prewarming had superseded the line now playing.
    const quint64 generation = voice.generation();
    runTask(voice.prewarmSequence({QStringLiteral("kept"), QStringLiteral("missing"), QStringLiteral("missing")}));
    runTask(voice.prewarmSequence({QStringLiteral("missing")}));
    EXPECT_EQ(voice.generation(), generation);
    EXPECT_TRUE(fake->loaded());
    // One load for "kept", made by speak, and one for "missing", though it is asked for three
    // times. A miss is remembered as well as a hit.
    EXPECT_EQ(voice.assetLoads(), 2);
    fake->advance(600ms);
    EXPECT_TRUE(*t.done);
}

TEST_F(KivoVoiceTest, EmptyFolderNameFindsNoClip)
{
    ClipKivoVoice silent([] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString()));
    addClip(QStringLiteral("Hello"), 300);
    auto t = start(silent.speak(QStringLiteral("Hello")));
    settle([&] { return clock.sleepers() == 1; });
    clock.advance(900ms);
    EXPECT_TRUE(*t.done);
}

TEST(PersonaAssets, FolderFollowsTheAssetsVariable)
{
    const QByteArray saved = qgetenv("VELSA_ASSETS_DIR");
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing.
    const bool wasSet = qEnvironmentVariableIsSet("VELSA_ASSETS_DIR");
    QTemporaryDir dir;
    const QString key = KivoVoice::clipAssetKey(QStringLiteral("Hello"));
    QDir().mkpath(QFileInfo(dir.filePath(key)).path());
    QFile clip(dir.filePath(key));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(QByteArray(100, '\0'));
    // Closing flushes the bytes to disk before the clip is loaded by path.
    clip.close();

    qunsetenv("VELSA_ASSETS_DIR");
    // With the variable unset, the root is the folder compiled in through the macro of the same
    // name.
    EXPECT_EQ(personaAssets().root(), QStringLiteral(VELSA_ASSETS_DIR));
    qputenv("VELSA_ASSETS_DIR", dir.path().toUtf8());
    EXPECT_EQ(personaAssets().root(), dir.path());
    EXPECT_TRUE(loadPersonaClip(personaAssets(), key));
    EXPECT_FALSE(loadPersonaClip(personaAssets(), KivoVoice::clipAssetKey(QStringLiteral("Hello!"))));
    qputenv("VELSA_ASSETS_DIR", QByteArray());
    EXPECT_TRUE(personaAssets().root().isEmpty()); // empty: every line a silent beat
    EXPECT_FALSE(loadPersonaClip(personaAssets(), key));

    // Unset and empty mean different folders here, so the earlier state is restored exactly for
    // later tests.
    if (wasSet) qputenv("VELSA_ASSETS_DIR", saved);
    else qunsetenv("VELSA_ASSETS_DIR");
}

} // namespace
