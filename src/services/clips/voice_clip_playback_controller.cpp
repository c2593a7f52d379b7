// SPDX-License-Identifier: MIT
#include "services/clips/voice_clip_playback_controller.h"

#include "platform/audio/audio_player.h"
#include "utils/files/clip_location.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

#include <QPointer>

// Plays one stored clip at a time through an AudioPlayer and keeps the path, position, duration,
// pause and unplayable state, whose setters signal only a real change. play() resolves the stored
// path asynchronously, then hands the player a file and a tag; player signals and a poll timer
// feed the state until the clip ends or stopNow() resets it. Two numbers keep late results out:
// _generation rises with each play or stop and cancels a pending resolve, while _loadTag marks the
// load whose signals count.
VoiceClipPlaybackController &VoiceClipPlaybackController::instance()
{
    // Never destroyed: the player must outlive every screen, and Qt Multimedia must not be
    // torn down after the application object.
    return ServiceInstance<VoiceClipPlaybackController, ServiceLifetime::process>::get(
        [] { return std::make_shared<VoiceClipPlaybackController>(AudioPlayer::create()); });
}

VoiceClipPlaybackController::VoiceClipPlaybackController(std::unique_ptr<AudioPlayer> player, QObject *parent)
    : QObject(parent), _player(std::move(player))
{
    _poll.setInterval(kPollInterval);
    connect(&_poll, &QTimer::timeout, this, &VoiceClipPlaybackController::pollTick);
    connect(_player.get(), &AudioPlayer::positionChanged, this, [this](quint64 tag, qint64 ms) {
        if (tag == _loadTag) setPosition(std::chrono::milliseconds(ms));
    });
    connect(_player.get(), &AudioPlayer::durationChanged, this, [this](quint64 tag, qint64 ms) {
        if (tag == _loadTag) setDuration(std::chrono::milliseconds(ms));
    });
    connect(_player.get(), &AudioPlayer::stateChanged, this, &VoiceClipPlaybackController::onPlayerState);
}

VoiceClipPlaybackController::~VoiceClipPlaybackController()
{
    // The members, the player among them, are destroyed after this body but before the QObject
    // base drops its connections; disconnecting here keeps a last player signal from reaching a
    // half-destroyed controller.
    _player->disconnect(this);
}

QCoro::Task<> VoiceClipPlaybackController::play(QString storedPath)
{
    // Playing the current clip again stops it, also when it is paused.
    if (_currentPath == storedPath) {
        co_await stop();
        co_return;
    }
    // If play(A) takes 1 and play(B) takes 2 while A is still resolving, A resumes, finds 1 != 2
    // and returns without touching B's state.
    const quint64 generation = ++_generation;
    _poll.stop();
    _player->stop();
    setUnplayable(std::nullopt);
    setPosition(std::chrono::milliseconds(0));
    setDuration(std::chrono::milliseconds(0));

    // The controller may be gone when the await below returns, so self is tested before any member
    // is read, in the handlers too.
    QPointer<VoiceClipPlaybackController> self(this);
    try {
        const std::optional<QString> playable = co_await resolvePlayableClipPath(storedPath);
        if (!self || generation != _generation) co_return; // superseded by a later play or stop
        if (!playable) {
            setCurrentPath(std::nullopt);
            co_return;
        }
        if (!_player->hasOutputDevice()) {
            logWarning("🔈", "playback", QStringLiteral("no sound output device — cannot play %1").arg(storedPath));
            setCurrentPath(std::nullopt);
            setUnplayable(storedPath, kClipNoSoundDeviceText);
            co_return;
        }
        // Set before the player starts, so signals sent from within play() already match.
        _loadTag = generation;
        _player->play(*playable, _loadTag);
        setCurrentPath(storedPath);
        setPaused(false);
        startPoll();
    } catch (const PlaybackCacheUnavailable &e) {
        if (!self || generation != _generation) co_return;
        logWarning("🔈", "playback", QStringLiteral("cannot play %1: %2").arg(storedPath, QString::fromUtf8(e.what())));
        _poll.stop();
        setCurrentPath(std::nullopt);
        setUnplayable(storedPath, kClipCacheUnusableText);
    } catch (const std::exception &e) {
        if (!self || generation != _generation) co_return;
        logWarning("🔈", "playback", QStringLiteral("cannot play %1: %2").arg(storedPath, QString::fromUtf8(e.what())));
        _poll.stop();
        setCurrentPath(std::nullopt);
    }
}

QCoro::Task<> VoiceClipPlaybackController::pause()
{
    if (!_currentPath) co_return;
    _player->pause();
    setPaused(true);
}

QCoro::Task<> VoiceClipPlaybackController::resume()
{
    if (!_currentPath) co_return;
    _player->resume();
    setPaused(false);
}

QCoro::Task<> VoiceClipPlaybackController::seek(std::chrono::milliseconds position)
{
    if (!_currentPath) co_return;
    // The position is not set here; it follows from the player's signal or the next poll.
    _player->seek(position);
}

QCoro::Task<> VoiceClipPlaybackController::stop()
{
    stopNow();
    co_return;
}

void VoiceClipPlaybackController::stopNow()
{
    // Makes a play() still waiting for its path give up, so no clip starts after the stop.
    ++_generation;
    _poll.stop();
    _player->stop();
    setCurrentPath(std::nullopt);
    setUnplayable(std::nullopt);
    setPosition(std::chrono::milliseconds(0));
    setPaused(false);
}

void VoiceClipPlaybackController::startPoll()
{
    _poll.stop();
    _poll.start();
}

void VoiceClipPlaybackController::pollTick()
{
    if (const auto position = _player->currentPosition()) setPosition(*position);
    // Zero stands for a length not known yet: the player is asked again on each tick until it
    // gives one.
    if (_duration.count() == 0) {
        if (const auto duration = _player->currentDuration()) setDuration(*duration);
    }
}

void VoiceClipPlaybackController::onPlayerState(quint64 tag, AudioPlayer::State state)
{
    if (tag != _loadTag) return; // a clip that has been replaced
    if (state != AudioPlayer::State::Stopped && state != AudioPlayer::State::Completed) return;
    _poll.stop();
    // With the path cleared at the end of a clip, the next play() of it starts it again instead of
    // taking the stop branch.
    setCurrentPath(std::nullopt);
    setPosition(std::chrono::milliseconds(0));
}

void VoiceClipPlaybackController::setCurrentPath(std::optional<QString> path)
{
    if (_currentPath == path) return;
    _currentPath = std::move(path);
    Q_EMIT currentPathChanged();
}

void VoiceClipPlaybackController::setPosition(std::chrono::milliseconds position)
{
    if (_position == position) return;
    _position = position;
    Q_EMIT positionChanged();
}

void VoiceClipPlaybackController::setDuration(std::chrono::milliseconds duration)
{
    if (_duration == duration) return;
    _duration = duration;
    Q_EMIT durationChanged();
}

void VoiceClipPlaybackController::setPaused(bool paused)
{
    if (_paused == paused) return;
    _paused = paused;
    Q_EMIT pausedChanged();
}

void VoiceClipPlaybackController::setUnplayable(std::optional<QString> path, QString notice)
{
    // Both are compared, so the same clip failing for another reason still signals.
    if (_unplayablePath == path && _unplayableNotice == notice) return;
    _unplayablePath = std::move(path);
    _unplayableNotice = std::move(notice);
    Q_EMIT unplayablePathChanged();
}
