// SPDX-License-Identifier: MIT
#include "widgets/clip_playback.h"

#include "services/clips/voice_clip_playback_controller.h"

namespace {
// Chooses the controller on each clipPlayback() call, so installing another one affects later
// calls, not references already handed out. The pointer is borrowed and is not deleted here.
VoiceClipPlaybackController *g_testController = nullptr;
}

VoiceClipPlaybackController &clipPlayback()
{
    return g_testController ? *g_testController : VoiceClipPlaybackController::instance();
}

void setClipPlaybackForTest(VoiceClipPlaybackController *controller)
{
    g_testController = controller;
}
