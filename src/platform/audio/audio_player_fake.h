// SPDX-License-Identifier: MIT
// A test player with a simulated clock: nothing plays until advance() moves time on. A loaded
// clip's duration comes from its WAV size (16 kHz mono 16-bit: 32 bytes per ms after the
// 44-byte header) unless set. Records the files it was asked to play.
#pragma once

#include "platform/audio/audio_player.h"

#include <QStringList>

class FakeAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    using AudioPlayer::AudioPlayer;

    void play(const QString &localPath, quint64 tag) override;
    void pause() override;
    void resume() override;
    void seek(std::chrono::milliseconds position) override;
    void stop() override;
    std::optional<std::chrono::milliseconds> currentPosition() const override;
    std::optional<std::chrono::milliseconds> currentDuration() const override;
    void setVolume(double volume) override { _volumes.append(volume); }
    void setLooping(bool looping) override { _looping = looping; }
    bool hasOutputDevice() const override { return _hasOutputDevice; }
    // A machine without a sound output (no sound server).
    void setHasOutputDevice(bool on) { _hasOutputDevice = on; }

    // Moves the simulated clock on; while playing, the position follows and the clip
    // completes at its end (State::Completed, then unloaded).
    void advance(std::chrono::milliseconds elapsed);
    // Position events on every advance (the real player sends them every so often); off
    // leaves the position to be polled.
    void setSendsPositionEvents(bool on) { _sendsPositionEvents = on; }
    // The duration of the next loads, in place of the one from the file size.
    void setDurationOverride(std::optional<std::chrono::milliseconds> d) { _durationOverride = d; }
    // Sends a state event as a late delivery would, for any tag.
    void emitState(quint64 tag, State state) { Q_EMIT stateChanged(tag, state); }

    State state() const { return _state; }
    bool loaded() const { return _loaded; }
    quint64 tag() const { return _tag; }
    const QStringList &playedPaths() const { return _played; }
    // Every volume set, in order.
    const QList<double> &volumes() const { return _volumes; }
    bool looping() const { return _looping; }

private:
    bool _loaded = false;
    bool _sendsPositionEvents = true;
    State _state = State::Stopped;
    quint64 _tag = 0;
    std::chrono::milliseconds _position{0};
    std::chrono::milliseconds _duration{0};
    std::optional<std::chrono::milliseconds> _durationOverride;
    QStringList _played;
    QList<double> _volumes;
    bool _looping = false;
    bool _hasOutputDevice = true;
};
