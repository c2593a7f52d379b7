// SPDX-License-Identifier: MIT
// The reset pages' sound and time under test: a voice and an ambience over fake players and a
// bundle holding a clip for every line of the catalogue, fake frame tickers, a manual timer
// source (the ambience's fades), a pinned clock and a recording keep-awake switch. A fixture
// takes it as a base: install() in SetUp, uninstall() in TearDown.
#pragma once

#include "platform/audio/audio_player_fake.h"
#include "platform/system/keep_awake_fake.h"
#include "resets/player/reset_player_state.h"
#include "resets/player/reset_voice.h"
#include "utils/async/timer_source.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

class ResetSoundStandIn
{
public:
    void install()
    {
        TimerSource::setCurrentForTest(&timers);
        Clock::setNowForTest(QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC));
        for (const ResetExercise &e : kResetCatalog)
            for (const QString &line : e.cues()) addClip(line);
        addClip(QString::fromLatin1(ResetRunner::kClosingLine));
        addClip(QString::fromLatin1(ResetGroundingRunner::kClosingLine));
        QFile ambienceFile(dir.path() + u'/' + QString::fromLatin1(ResetAmbience::kAsset));
        ASSERT_TRUE(ambienceFile.open(QIODevice::WriteOnly));
        ambienceFile.write(QByteArray(44 + 32 * 1000, '\0'));
        ambienceFile.close();
        voice = std::make_unique<ResetVoice>([this] { return player(voicePlayers); }, AssetBundle(dir.path()));
        ambience = std::make_unique<ResetAmbience>([this] { return player(ambiencePlayers); }, AssetBundle(dir.path()), voice.get());
        ResetVoice::setInstanceForTest(voice.get());
        ResetAmbience::setInstanceForTest(ambience.get());
        FrameTicker::setFactoryForTest([this] {
            auto t = std::make_unique<FakeFrameTicker>();
            ticker = t.get();
            tickers.push_back(ticker);
            return std::unique_ptr<FrameTicker>(std::move(t));
        });
        setResetKeepAwakeForTest(keepAwake);
    }
    void uninstall()
    {
        using namespace std::chrono_literals;
        setResetKeepAwakeForTest(nullptr);
        FrameTicker::setFactoryForTest({});
        // Let stops started by tear-downs finish before their objects go.
        for (int i = 0; i < 40; ++i) timers.advance(50ms);
        ResetAmbience::setInstanceForTest(nullptr);
        ResetVoice::setInstanceForTest(nullptr);
        TimerSource::setCurrentForTest(nullptr);
        Clock::setNowForTest(std::nullopt);
    }

    void addClip(const QString &line)
    {
        const QString path = dir.path() + u'/' + ResetVoice::clipAssetKey(line);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(44 + 32 * 500, '\0'));
    }
    // The voice's lines so far, as clip names.
    QStringList spoken() const
    {
        QStringList lines;
        if (voicePlayers.empty()) return lines;
        for (const QString &path : voicePlayers[0]->playedPaths()) lines.append(QFileInfo(path).fileName());
        return lines;
    }
    static QString clipName(const QString &line) { return QFileInfo(ResetVoice::clipAssetKey(line)).fileName(); }
    bool voicePlaying() const { return !voicePlayers.empty() && voicePlayers[0]->loaded(); }
    bool ambiencePlaying() const
    {
        for (const FakeAudioPlayer *p : ambiencePlayers)
            if (p->loaded()) return true;
        return false;
    }

    QTemporaryDir dir;
    ManualTimerSource timers;
    std::vector<FakeAudioPlayer *> voicePlayers, ambiencePlayers;  // outlive the players; a released one leaves
    std::unique_ptr<ResetVoice> voice;
    std::unique_ptr<ResetAmbience> ambience;
    std::vector<FakeFrameTicker *> tickers;  // one per timed page, in the order they opened
    FakeFrameTicker *ticker = nullptr;       // the newest
    std::shared_ptr<RecordingKeepAwake> keepAwake = std::make_shared<RecordingKeepAwake>();
    const std::vector<bool> &awakeCalls = keepAwake->changes;

private:
    std::unique_ptr<AudioPlayer> player(std::vector<FakeAudioPlayer *> &into)
    {
        auto p = std::make_unique<FakeAudioPlayer>();
        FakeAudioPlayer *raw = p.get();
        into.push_back(raw);
        QObject::connect(raw, &QObject::destroyed, [&into, raw] { std::erase(into, raw); });
        return p;
    }
};
