// SPDX-License-Identifier: MIT
// Whether this session's sound server (PulseAudio, or PipeWire's PulseAudio socket) answers.
// Qt Multimedia 6.4 connects to the server once, at its first use in the process, and never
// tries again when that first connection failed (a later server stays unseen until a restart;
// once connected it does reconnect after a server restart). So the Qt audio layers ask here
// before their first use: while nothing answers they report no device without touching Qt, and a
// server started later is found at the next capture, listing or play.
#pragma once

// Probes the server's socket ($PULSE_SERVER, else $PULSE_RUNTIME_PATH/native,
// $XDG_RUNTIME_DIR/pulse/native (/run/user/<uid>/pulse/native without it), /var/run/pulse/native);
// a server address that is not a local socket counts as reachable. Once true, stays true.
bool soundServerReachable();
