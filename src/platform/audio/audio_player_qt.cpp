// SPDX-License-Identifier: MIT
#include "platform/audio/audio_player_qt.h"

#include "platform/audio/media_sink_clock.h"
#include "platform/audio/sound_server.h"
#include "utils/diagnostics/log.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// Plays one clip at a time through Qt Multimedia. play() first unloads the previous clip with
// stop(), checks for a sound server, creates the output once and then builds a new media player
// whose signals are passed on with the tag captured at load. A null _player means nothing is
// loaded, and pause, resume and seek then do nothing. Volume and looping are kept in members, so
// they can be set before a load and still apply to it.
QtAudioPlayer::QtAudioPlayer(QObject *parent) : AudioPlayer(parent)
{
    selectMediaBackend();
}

QtAudioPlayer::~QtAudioPlayer()
{
    // Child objects are deleted only in the QObject base destructor, when this class's members are
    // already gone; disconnecting here keeps the lambdas from running against them.
    if (_player) _player->disconnect(this);
}

void QtAudioPlayer::selectMediaBackend()
{
    // A variable set to an empty value counts as unset; any other value is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

void QtAudioPlayer::play(const QString &localPath, quint64 tag)
{
    // Reports Stopped under the old tag, which is why _tag takes the new value only further down.
    stop();
    if (!soundServerReachable()) {
        // Touching Qt Multimedia now would keep it from ever finding a server started later.
        logWarning("🔈", "player", QStringLiteral("no sound server answers — nothing is played"));
        // Sent from a later loop turn, so the caller has returned from play() before it hears of
        // the failure.
        QTimer::singleShot(0, this, [this, tag] { Q_EMIT stateChanged(tag, State::Stopped); });
        return;
    }
    if (!_output) {
        _output = new QAudioOutput(this);
        _output->setVolume(float(_volume));
        keepAudioSinksUnslaved(); // seeks are heard (media_sink_clock.h)
    }
    // The default output of now: one made before the sound server (or the device) was there
    // would keep playing into nothing.
    _output->setDevice(QMediaDevices::defaultAudioOutput());
    _tag = tag;
    _player = new QMediaPlayer(this);
    _player->setAudioOutput(_output);
    connect(_player, &QMediaPlayer::positionChanged, this, [this, tag](qint64 ms) { Q_EMIT positionChanged(tag, ms); });
    connect(_player, &QMediaPlayer::durationChanged, this, [this, tag](qint64 ms) { Q_EMIT durationChanged(tag, ms); });
    connect(_player, &QMediaPlayer::playbackStateChanged, this, [this, tag](QMediaPlayer::PlaybackState s) {
        switch (s) {
        case QMediaPlayer::PlayingState: Q_EMIT stateChanged(tag, State::Playing); break;
        case QMediaPlayer::PausedState: Q_EMIT stateChanged(tag, State::Paused); break;
        case QMediaPlayer::StoppedState:
            // At the end of the media Qt reports Stopped just before EndOfMedia: a turn later the
            // end reads as Completed alone, and any other stop as Stopped.
            QTimer::singleShot(0, this, [this, tag] {
                // The timer is bound to this object rather than to the clip's player, so stop()
                // does not cancel it. If clip 1 stops and clip 2 is loaded within the same turn,
                // _tag is 2 and nothing more is sent for 1.
                if (_player && _tag == tag && _player->mediaStatus() != QMediaPlayer::EndOfMedia)
                    Q_EMIT stateChanged(tag, State::Stopped);
            });
            break;
        }
    });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this, tag](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia) Q_EMIT stateChanged(tag, State::Completed);
    });
    connect(_player, &QMediaPlayer::errorOccurred, this, [this, tag](QMediaPlayer::Error, const QString &text) {
        logWarning("🔈", "player", QStringLiteral("playback failed: ") + text);
        Q_EMIT stateChanged(tag, State::Stopped);
    });
    _player->setLoops(_looping ? QMediaPlayer::Infinite : 1);
    // The source is set after the connections are made, so an error or duration reported while it
    // loads is passed on.
    _player->setSource(QUrl::fromLocalFile(localPath));
    _player->play();
}

void QtAudioPlayer::pause()
{
    if (_player) _player->pause();
}

void QtAudioPlayer::resume()
{
    if (_player) _player->play();
}

void QtAudioPlayer::seek(std::chrono::milliseconds position)
{
    if (_player) _player->setPosition(position.count());
}

void QtAudioPlayer::stop()
{
    if (!_player) return;
    // Clearing _player and disconnecting first means the teardown raises no events of its own; the
    // single Stopped is sent by hand below. Deletion is deferred because stop() may be called from
    // a handler of one of this player's signals. A clip that has completed is still loaded, so
    // stopping it reports Stopped as well.
    QMediaPlayer *old = std::exchange(_player, nullptr);
    old->disconnect(this);
    old->stop();
    old->setAudioOutput(nullptr);
    old->deleteLater();
    Q_EMIT stateChanged(_tag, State::Stopped);
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::currentPosition() const
{
    if (!_player) return std::nullopt;
    return std::chrono::milliseconds(_player->position());
}

std::optional<std::chrono::milliseconds> QtAudioPlayer::currentDuration() const
{
    // Qt gives a duration of 0 until it knows the real one, so that is returned as none.
    if (!_player || _player->duration() <= 0) return std::nullopt;
    return std::chrono::milliseconds(_player->duration());
}

void QtAudioPlayer::setVolume(double volume)
{
    // The clamped value is kept even without an output: 1.4 set before the first load is applied
    // as 1 when play() creates it.
    _volume = std::clamp(volume, 0.0, 1.0);
    if (_output) _output->setVolume(float(_volume));
}

void QtAudioPlayer::setLooping(bool looping)
{
    _looping = looping;
    if (_player) _player->setLoops(looping ? QMediaPlayer::Infinite : 1);
}

bool QtAudioPlayer::hasOutputDevice() const
{
    // Qt Multimedia is not touched before a sound server answers (sound_server.h).
    return soundServerReachable() && !QMediaDevices::defaultAudioOutput().isNull();
}
