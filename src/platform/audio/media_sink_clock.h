// SPDX-License-Identifier: MIT
// Qt Multimedia 6.4 drives its GStreamer pipelines by the system clock, so the audio sink
// (pulsesink) slaves its own clock to it by "skew" correction. After a flushing seek that
// correction runs away (GStreamer 1.22 logs "correct clock skew" of thousands of hours) and the
// sink writes its samples far ahead of the server's read point: the position runs on while
// nothing is heard, in about two seeks of five on a PulseAudio null sink. Without slaving a seek
// plays at once; the drift left uncorrected is that of two local clocks, parts per million over
// a clip.
#pragma once

// Makes every audio sink that GStreamer adds from now on to any pipeline of this process use no
// clock slaving. Call after Qt Multimedia's GStreamer backend is loaded (a QAudioOutput exists)
// and before the player takes its output; later calls do nothing. False while GStreamer is not
// loaded.
bool keepAudioSinksUnslaved();
