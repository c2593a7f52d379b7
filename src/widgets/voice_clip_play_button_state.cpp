// SPDX-License-Identifier: MIT
#include "widgets/voice_clip_play_button_state.h"

#include "services/analytics/analytics_service.h"
#include "services/voice_clip_playback_controller.h"
#include "utils/async.h"
#include "widgets/clip_playback.h"

VoiceClipPlayButtonState::VoiceClipPlayButtonState(QObject *parent)
    : QObject(parent), _controller(clipPlayback())
{
    connect(&_controller, &VoiceClipPlaybackController::currentPathChanged, this,
            &VoiceClipPlayButtonState::currentChanged);
}

void VoiceClipPlayButtonState::setPath(const QString &path)
{
    if (path == _path) return;
    _path = path;
    Q_EMIT pathChanged();
    Q_EMIT currentChanged();
}

bool VoiceClipPlayButtonState::current() const
{
    return !_path.isEmpty() && _controller.currentPath() == _path;
}

QString VoiceClipPlayButtonState::tooltip() const
{
    return current() ? QStringLiteral("Stop") : QStringLiteral("Play recording");
}

void VoiceClipPlayButtonState::press()
{
    if (_path.isEmpty()) return;
    if (!current()) AnalyticsService::instance().track(QStringLiteral("voice_clip_played"));
    spawn(_controller.play(_path), "clip-play");
}
