// SPDX-License-Identifier: MIT
// The sound server's own view of where this process's capture stream records from. PulseAudio
// (and PipeWire's PulseAudio service) moves a stream whose source is removed to another source,
// the default one, which may be a monitor of an output, and moves streams to a newly plugged
// device; Qt Multimedia 6.4 tells nothing of either (its device list changes without
// audioInputsChanged, and the stream keeps delivering audio). So this follows the stream's
// source output through libpulse's introspection: the newest Qt capture stream of this process
// on the opened source, found once the stream exists. Each move (and the end of the stream by
// the server) is reported once, on a later turn of the event loop of the thread that made the
// watch, as an `InputChange`; nothing is reported after the watch is destroyed. libpulse runs
// on GLib's main loop, which Qt's event loop runs on Linux; without it (QT_NO_GLIB) or without
// a server the watch reports nothing and says so in the log. Loop-affine.
#pragma once

#include "platform/audio/input_change.h"

#include <functional>
#include <memory>

class PulseInputRoute
{
public:
    using ChangeHandler = std::function<void(const InputChange &change)>;

    PulseInputRoute(InputSource opened, ChangeHandler onChange);
    ~PulseInputRoute();
    PulseInputRoute(const PulseInputRoute &) = delete;
    PulseInputRoute &operator=(const PulseInputRoute &) = delete;

    // The stream was found on the server (tests wait for it before they move things).
    bool following() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
