// SPDX-License-Identifier: MIT
// Spoken guidance and the rest ambience of the reset pages. Every spoken line has a
// prerecorded clip in the asset bundle under spokenClipKey("audio/resets/", line); a line
// without a clip is silence. Generation counters let a newer cue or stop win over any step of
// an older one still in flight. Loop-affine; one process-wide instance of each.
#pragma once

#include "platform/audio/audio_player.h"
#include "utils/files/asset_bundle.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

class ResetVoice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    ResetVoice(AudioPlayerFactory factory, AssetBundle bundle, QObject *parent = nullptr);
    ~ResetVoice() override;

    // The process's voice over QtAudioPlayer and the shipped assets, unless a test installed one.
    static ResetVoice &instance();
    static void setInstanceForTest(ResetVoice *voice);
    static QString clipAssetKey(const QString &text);

    // Speaks `line` when enabled, superseding any line in flight; returns at once.
    void cue(const QString &line);
    // Looks up each line's clip in order, filling the cache.
    QCoro::Task<> prewarm(QStringList lines);
    // Silences the voice and cancels any line in flight.
    QCoro::Task<> stop();

    bool enabled() const { return _enabled; }
    void setEnabled(bool on);
    quint64 generation() const { return _generation; }
    AudioPlayer *player() const { return _player.get(); }

Q_SIGNALS:
    void enabledChanged();

private:
    QCoro::Task<> _speak(QString line, quint64 generation);
    QCoro::Task<bool> _hasClip(QString key);
    AudioPlayer &_audio();

    AudioPlayerFactory _factory;
    AssetBundle _bundle;
    bool _enabled = true;
    std::unique_ptr<AudioPlayer> _player;
    quint64 _generation = 0;
    QHash<QString, bool> _clipCache;
};

class ResetAmbience : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kAsset = "audio/resets/ambience_nsdr.wav";
    static constexpr double kTopVolume = 0.6;

    // `voice` decides whether the ambience may start; the process-wide voice when null.
    ResetAmbience(AudioPlayerFactory factory, AssetBundle bundle, ResetVoice *voice = nullptr,
                  QObject *parent = nullptr);
    ~ResetAmbience() override;

    static ResetAmbience &instance();
    static void setInstanceForTest(ResetAmbience *ambience);

    // Starts the loop with a 2.5-s fade-in to 0.6 while the voice is on and nothing plays.
    QCoro::Task<> start();
    // Fades from 0.6 to 0 over 25 steps of 50 ms, then stops and releases the player.
    QCoro::Task<> stop();
    // Stops at once, a fade under way too, and releases the player: silent when it returns.
    void silence();

    bool playing() const { return _player != nullptr; }
    AudioPlayer *player() const { return _player.get(); }

private:
    QCoro::Task<> _rampTo(quint64 generation);
    ResetVoice &_voiceOrInstance() const;

    AudioPlayerFactory _factory;
    AssetBundle _bundle;
    ResetVoice *_voice;
    std::shared_ptr<AudioPlayer> _player;
    std::shared_ptr<AudioPlayer> _fading; // taken out of _player by a stop still fading it
    quint64 _generation = 0;
    quint64 _ramp = 0; // the running fade-in; a new value cancels it
};
