// SPDX-License-Identifier: MIT
#include "widgets/voice_clip_play_button_state.h"

#include "services/analytics/analytics_service.h"
#include "services/clips/voice_clip_playback_controller.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "widgets/clip_playback.h"

// The button stores only its path; what it shows is worked out on each read by comparing that path
// with the controller's.
VoiceClipPlayButtonState::VoiceClipPlayButtonState(QObject *parent)
    : QObject(parent), _controller(clipPlayback())
{
    connect(&_controller, &VoiceClipPlaybackController::currentPathChanged, this,
            &VoiceClipPlayButtonState::currentChanged);
    // Shares currentChanged because the tooltip and the unplayable flag are notified through it
    // too.
    connect(&_controller, &VoiceClipPlaybackController::unplayablePathChanged, this,
            &VoiceClipPlayButtonState::currentChanged);
}

void VoiceClipPlayButtonState::setPath(const QString &path)
{
    if (path == _path) return;
    _path = path;
    Q_EMIT pathChanged();
    // The derived properties compare against _path, so they can flip here without any signal from
    // the controller.
    Q_EMIT currentChanged();
}

bool VoiceClipPlayButtonState::current() const
{
    // Without the empty check, a button with no path would match an empty controller path.
    return !_path.isEmpty() && _controller.currentPath() == _path;
}

bool VoiceClipPlayButtonState::unplayable() const
{
    return !_path.isEmpty() && _controller.unplayablePath() == _path;
}

QString VoiceClipPlayButtonState::tooltip() const
{
    if (unplayable()) return _controller.unplayableNotice();
    return current() ? QStringLiteral("Stop") : QStringLiteral("Play recording");
}

void VoiceClipPlayButtonState::press()
{
    if (_path.isEmpty()) return;
    // Tested before play() runs: a press on the current clip is a stop and is not counted.
    if (!current()) AnalyticsService::instance().track(QStringLiteral("voice_clip_played"));
    // The controller outlives every button; the snackbar is said even when the card has gone.
    spawn([](VoiceClipPlaybackController &controller, QString path) -> QCoro::Task<> {
        // Controller and path are parameters, not captures, so they live in the coroutine frame
        // after the temporary lambda is gone.
        co_await controller.play(path);
        if (controller.unplayablePath() == path) UiPrompts::instance().showSnackbar(controller.unplayableNotice());
    }(_controller, _path),
          "clip-play");
}
