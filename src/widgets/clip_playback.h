// SPDX-License-Identifier: MIT
// The playback controller the clip controls talk to: the process-wide one, or the one a test
// installed (a controller over a fake player).
#pragma once

#include "services/clips/voice_clip_playback_controller.h"

VoiceClipPlaybackController &clipPlayback();
// nullptr goes back to the process-wide controller. The controller must outlive every control
// created while it is installed.
void setClipPlaybackForTest(VoiceClipPlaybackController *controller);
