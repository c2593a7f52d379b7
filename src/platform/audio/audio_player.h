// SPDX-License-Identifier: MIT
// Playback of local audio files (the platform's player). Implementations: QtAudioPlayer
// (QMediaPlayer + QAudioOutput, GStreamer backend; the programs with screens set it with
// `setPlatformPlayer`) and FakeAudioPlayer (simulated clock).
//
// Every clip load is tagged by the caller; every event carries the tag of the load it belongs
// to, so a late event from a clip that has since been replaced can be told apart and dropped.
// Loop-affine: use from the thread that runs the event loop.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped,
        Playing,
        Paused,
        Completed
    };
    Q_ENUM(State)

    using QObject::QObject;
    ~AudioPlayer() override = default;

    // A new player of the platform's. Throws std::logic_error in a program that set none.
    static std::unique_ptr<AudioPlayer> create();
    static void setPlatformPlayer(std::function<std::unique_ptr<AudioPlayer>()> factory);

    // Loads `localPath` and plays it from the start; the events of this load carry `tag`.
    // A load that fails reports State::Stopped.
    virtual void play(const QString &localPath, quint64 tag) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;
    // Stops and unloads; reports State::Stopped for the current tag when a clip was loaded.
    virtual void stop() = 0;

    // Output volume 0..1 (1 at start), kept across loads.
    virtual void setVolume(double volume) = 0;
    // Whether a load plays again from the start at its end instead of completing.
    virtual void setLooping(bool looping) = 0;

    // Whether the machine has a sound output to play to. Without one (no sound server) a load
    // would run silently to its end.
    virtual bool hasOutputDevice() const = 0;

    // None while nothing is loaded or the value is not known yet.
    virtual std::optional<std::chrono::milliseconds> currentPosition() const = 0;
    virtual std::optional<std::chrono::milliseconds> currentDuration() const = 0;

Q_SIGNALS:
    void positionChanged(quint64 tag, qint64 positionMs);
    void durationChanged(quint64 tag, qint64 durationMs);
    void stateChanged(quint64 tag, AudioPlayer::State state);
};
