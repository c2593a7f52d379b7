// SPDX-License-Identifier: MIT
#include "platform/platform_qt.h"

#include "platform/audio/audio_capture_qt.h"
#include "platform/audio/audio_player_qt.h"
#include "platform/notifications/notifier_freedesktop.h"

#include <QGuiApplication>
#include <QWindow>

namespace {
// Gives the engine factories rather than objects, so a capture or player is built when asked for.
void raiseAppWindows()
{
    // The window list needs a QGuiApplication; under a plain QCoreApplication, or none, there is
    // nothing to raise.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        // Clears only the minimized bit, so a maximized window comes back maximized.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->raise();
        window->requestActivate();
    }
}
} // namespace

void installQtPlatformLayers()
{
    AudioCapture::setMicrophone([] { return std::make_unique<QtAudioCapture>(); });
    AudioPlayer::setPlatformPlayer([] { return std::make_unique<QtAudioPlayer>(); });
    FreedesktopNotifier::setRaiseWindows(raiseAppWindows);
}
