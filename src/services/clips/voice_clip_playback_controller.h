// SPDX-License-Identifier: MIT
// The one player of stored clips, shared by every clip control (snapshot page, Today cards).
// Idle while `currentPath` is none; loaded (playing or paused) otherwise. play() toggles: the
// loaded path stops, another path replaces it. While a clip plays the position is also polled
// every 80 ms. Events from a clip that has been replaced are dropped, so a late "stopped" from
// the previous clip never clears the new one. On a machine without a sound output, or when the
// playback cache folder cannot be used (a link, another user's), a play does not start: the
// controller stays idle and `unplayablePath` names the clip until the next play or stop, with
// `unplayableNotice` saying why, for its controls. Loop-affine; lives for the whole process.
#pragma once

#include "platform/audio/audio_player.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

// What the clip controls say when a clip cannot be played.
inline const QString kClipNoSoundDeviceText = QStringLiteral("Cannot play — no sound device found.");
inline const QString kClipCacheUnusableText = QStringLiteral("Cannot play — the playback cache folder cannot be used.");

class VoiceClipPlaybackController : public QObject
{
    Q_OBJECT
    // The stored path as the caller passed it, or null when idle.
    Q_PROPERTY(QVariant currentPath READ currentPathVariant NOTIFY currentPathChanged)
    Q_PROPERTY(qint64 position READ positionMs NOTIFY positionChanged)  // ms
    Q_PROPERTY(qint64 duration READ durationMs NOTIFY durationChanged)  // ms, 0 until known
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    // The stored path of the last play that could not start (no sound output, no usable
    // playback cache), or null.
    Q_PROPERTY(QVariant unplayablePath READ unplayablePathVariant NOTIFY unplayablePathChanged)

public:
    static constexpr std::chrono::milliseconds kPollInterval{80};

    // Created on first use over the Qt Multimedia player.
    static VoiceClipPlaybackController &instance();
    explicit VoiceClipPlaybackController(std::unique_ptr<AudioPlayer> player, QObject *parent = nullptr);
    ~VoiceClipPlaybackController() override;

    const std::optional<QString> &currentPath() const { return _currentPath; }
    std::chrono::milliseconds position() const { return _position; }
    std::chrono::milliseconds duration() const { return _duration; }
    bool paused() const { return _paused; }
    const std::optional<QString> &unplayablePath() const { return _unplayablePath; }
    // Why `unplayablePath` cannot play (kClipNoSoundDeviceText, kClipCacheUnusableText); empty
    // while it is null.
    const QString &unplayableNotice() const { return _unplayableNotice; }
    bool polling() const { return _poll.isActive(); }

    // Stops when `storedPath` is the loaded one; otherwise loads and plays it from the start
    // (idle when it resolves to no file or fails to decode, with no message; idle with
    // `unplayablePath` set when there is no sound output or no usable playback cache).
    QCoro::Task<> play(QString storedPath);
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> seek(std::chrono::milliseconds position);
    // Back to idle; `duration` keeps its value.
    QCoro::Task<> stop();

Q_SIGNALS:
    void currentPathChanged();
    void positionChanged();
    void durationChanged();
    void pausedChanged();
    void unplayablePathChanged();

private:
    QVariant currentPathVariant() const { return _currentPath ? QVariant(*_currentPath) : QVariant(); }
    qint64 positionMs() const { return _position.count(); }
    qint64 durationMs() const { return _duration.count(); }
    QVariant unplayablePathVariant() const { return _unplayablePath ? QVariant(*_unplayablePath) : QVariant(); }

    void setCurrentPath(std::optional<QString> path);
    void setPosition(std::chrono::milliseconds position);
    void setDuration(std::chrono::milliseconds duration);
    void setPaused(bool paused);
    void setUnplayable(std::optional<QString> path, QString notice = {});
    void stopNow();
    void startPoll();
    void pollTick();
    void onPlayerState(quint64 tag, AudioPlayer::State state);

    std::unique_ptr<AudioPlayer> _player;
    QTimer _poll;
    // Tag of the latest load handed to the player; its events are the only ones that count.
    quint64 _loadTag = 0;
    // Bumped by every play and stop, so a play still resolving when superseded gives up.
    quint64 _generation = 0;
    std::optional<QString> _currentPath;
    std::chrono::milliseconds _position{0};
    std::chrono::milliseconds _duration{0};
    bool _paused = false;
    std::optional<QString> _unplayablePath;
    QString _unplayableNotice;
};
