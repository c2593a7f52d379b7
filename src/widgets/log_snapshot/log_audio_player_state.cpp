// SPDX-License-Identifier: MIT
#include "widgets/log_snapshot/log_audio_player_state.h"

#include "services/clips/voice_clip_playback_controller.h"
#include "utils/async/async.h"
#include "widgets/clip_playback.h"

#include <algorithm>
#include <cmath>

// Draws fixed waveform bars from a clip's path and mirrors the playback controller for that one
// clip. No playback state is stored here: the getters compare the controller's path with _path
// when they are read, and controller signals are passed on as playbackChanged so bindings read
// again. toggle and seekAt go the other way and start controller tasks without awaiting them.
std::array<double, kWaveformBars> waveformPatternFor(const QString &text)
{
    constexpr std::int64_t kMod = 9973;
    std::int64_t h = 0;
    for (const QChar c : text) h = ((h * 31 + c.unicode()) % kMod + kMod) % kMod;
    std::array<double, kWaveformBars> bars{};
    for (int i = 0; i < kWaveformBars; ++i) {
        h = (h * 16807 + 7) % kMod;
        const double d = double(i) / (kWaveformBars - 1) * 3.14159;
        // A three-term sine series shapes the bars: the factor is 0.45 at the first bar, about 1.0
        // in the middle and about 0.74 at the last. std::sin would give other heights towards the
        // right end.
        const double s = d - d * d * d / 6 + std::pow(d, 5) / 120;
        bars[std::size_t(i)] = double(h) / kMod * 0.78 * (s * 0.55 + 0.45) + 0.22;
    }
    return bars;
}

QString fmtClipTime(std::chrono::milliseconds d)
{
    // Part seconds are cut, not rounded, and negative times show as zero: 7999 ms gives 0:07.
    const std::int64_t seconds = std::max<std::int64_t>(0, d.count() / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

LogAudioPlayerState::LogAudioPlayerState(QObject *parent) : QObject(parent), _controller(clipPlayback())
{
    for (auto signal : {&VoiceClipPlaybackController::currentPathChanged, &VoiceClipPlaybackController::durationChanged,
                        &VoiceClipPlaybackController::positionChanged, &VoiceClipPlaybackController::unplayablePathChanged})
        connect(&_controller, signal, this, &LogAudioPlayerState::playbackChanged);
}

void LogAudioPlayerState::setPath(const QString &path)
{
    if (path == _path) return;
    _path = path;
    // Both signals are needed: bars depend on the path alone, while the other getters compare the
    // path with the controller and notify through playbackChanged.
    Q_EMIT pathChanged();
    Q_EMIT playbackChanged();
}

QVariantList LogAudioPlayerState::bars() const
{
    QVariantList out;
    for (const double b : waveformPatternFor(_path)) out.push_back(b);
    return out;
}

bool LogAudioPlayerState::current() const
{
    // The empty check keeps a row without a clip from matching a controller whose path is empty
    // too.
    return !_path.isEmpty() && _controller.currentPath() == _path;
}

double LogAudioPlayerState::progress() const
{
    const auto duration = _controller.duration().count();
    if (!current() || duration <= 0) return 0;
    return std::clamp(double(_controller.position().count()) / double(duration), 0.0, 1.0);
}

QString LogAudioPlayerState::positionText() const
{
    return fmtClipTime(current() ? _controller.position() : std::chrono::milliseconds(0));
}

QString LogAudioPlayerState::durationText() const
{
    if (!current() || _controller.duration().count() <= 0) return QStringLiteral("—");
    return fmtClipTime(_controller.duration());
}

bool LogAudioPlayerState::unplayable() const
{
    return !_path.isEmpty() && _controller.unplayablePath() == _path;
}

QString LogAudioPlayerState::notice() const
{
    return unplayable() ? _controller.unplayableNotice() : QString();
}

void LogAudioPlayerState::toggle()
{
    if (_path.isEmpty()) return;
    // Only play is called, even when this clip is already loaded, so what a second tap does is up
    // to the controller.
    spawn(_controller.play(_path), "clip-play");
}

void LogAudioPlayerState::seekAt(qreal x, qreal width)
{
    if (width <= 0 || !current()) return;
    const auto duration = _controller.duration().count();
    if (duration == 0) return;
    // A pointer dragged outside the waveform lands on the nearer end. With x 50, width 200 and a
    // 6000 ms clip, f is 0.25 and the seek goes to 1500 ms.
    const double f = std::clamp(x / width, 0.0, 1.0);
    spawn(_controller.seek(std::chrono::milliseconds(std::llround(double(duration) * f))), "clip-seek");
}
