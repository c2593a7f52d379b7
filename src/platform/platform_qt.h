// SPDX-License-Identifier: MIT
// The platform layers over Qt Multimedia and Gui, handed to the seams of the engine (which links
// neither): the microphone (QAudioSource), the clip player (QMediaPlayer) and the raising of the
// program's windows on a notification tap. Every program with screens installs them once as it
// starts: the app, velsa-cli's helper for the commands that need the screens' libraries, the tests.
#pragma once

void installQtPlatformLayers();
