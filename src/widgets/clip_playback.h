// SPDX-License-Identifier: MIT
// The playback controller the clip controls talk to: the process-wide one, or the one a test
// installed (a controller over a fake player).
#pragma once

#include <QString>

class VoiceClipPlaybackController;

// What the clip controls say when a clip cannot be played for want of a sound output.
inline const QString kClipNoSoundDeviceText = QStringLiteral("Cannot play — no sound device found.");

VoiceClipPlaybackController &clipPlayback();
// nullptr goes back to the process-wide controller. The controller must outlive every control
// created while it is installed.
void setClipPlaybackForTest(VoiceClipPlaybackController *controller);
