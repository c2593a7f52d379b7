// SPDX-License-Identifier: MIT
#include "platform/audio/audio_player_fake.h"

#include "utils/audio/audio_format.h"

#include <QFileInfo>

#include <algorithm>

// Simulates playback for tests, emitting its events directly from the calls that cause them.
// play() loads a clip and stores its tag for later events, and time passes only in advance().
// Pausing, resuming, seeking and advancing do nothing unless a clip is loaded, and both stop() and
// completion unload it.
void FakeAudioPlayer::play(const QString &localPath, quint64 tag)
{
    if (_loaded) stop();
    _played.append(localPath);
    const QFileInfo file(localPath);
    // A missing file is still recorded as played and reports under the new tag, but that tag is
    // not stored.
    if (!file.isFile()) {
        Q_EMIT stateChanged(tag, State::Stopped);
        return;
    }
    _loaded = true;
    _tag = tag;
    _position = std::chrono::milliseconds(0);
    // A 32044-byte file gives (32044 - 44) / 32 = 1000 ms; one shorter than the header gives 0.
    _duration = _durationOverride.value_or(std::chrono::milliseconds(std::max<qint64>(file.size() - 44, 0) / pcm::kBytesPerMs));
    _state = State::Playing;
    Q_EMIT stateChanged(tag, State::Playing);
    Q_EMIT durationChanged(tag, _duration.count());
}

void FakeAudioPlayer::pause()
{
    if (!_loaded || _state != State::Playing) return;
    _state = State::Paused;
    Q_EMIT stateChanged(_tag, _state);
}

void FakeAudioPlayer::resume()
{
    if (!_loaded || _state != State::Paused) return;
    _state = State::Playing;
    Q_EMIT stateChanged(_tag, _state);
}

void FakeAudioPlayer::seek(std::chrono::milliseconds position)
{
    if (!_loaded) return;
    // Seeking to the end does not complete the clip; the next advance() while playing does.
    _position = std::clamp(position, std::chrono::milliseconds(0), _duration);
    Q_EMIT positionChanged(_tag, _position.count());
}

void FakeAudioPlayer::stop()
{
    if (!_loaded) return;
    _loaded = false;
    _state = State::Stopped;
    _position = std::chrono::milliseconds(0);
    Q_EMIT stateChanged(_tag, State::Stopped);
}

std::optional<std::chrono::milliseconds> FakeAudioPlayer::currentPosition() const
{
    if (!_loaded) return std::nullopt;
    return _position;
}

std::optional<std::chrono::milliseconds> FakeAudioPlayer::currentDuration() const
{
    if (!_loaded) return std::nullopt;
    return _duration;
}

void FakeAudioPlayer::advance(std::chrono::milliseconds elapsed)
{
    if (!_loaded || _state != State::Playing) return;
    // Time beyond the end is dropped: a looping 1000 ms clip at 900 ms advanced by 300 reports
    // 1000 and restarts at 0, not 200. A looping clip of zero length completes instead of
    // restarting.
    _position = std::min(_position + elapsed, _duration);
    if (_sendsPositionEvents) Q_EMIT positionChanged(_tag, _position.count());
    if (_position >= _duration && _looping && _duration.count() > 0) {
        _position = std::chrono::milliseconds(0);
    } else if (_position >= _duration) {
        _loaded = false;
        _state = State::Completed;
        Q_EMIT stateChanged(_tag, State::Completed);
    }
}
