// SPDX-License-Identifier: MIT
// What a running capture does when the sound server moves its stream to another source (the
// source it recorded from was removed, a new microphone took over, the user moved it): on the
// same device nothing; on another microphone it goes on, and says so; when its device is gone
// and what took over is no microphone (a monitor of an output, which records what plays) or
// nothing at all, the microphone has stopped. Pure.
#pragma once

#include <QString>

#include <optional>

// One source as the sound server describes it.
struct InputSource {
    QString id;            // the server's name for it, the capture's device id
    QString label;         // its description, the name the device lists show
    bool monitor = false;  // a monitor of an output (its own marks: monitor of a sink, class "monitor")

    bool operator==(const InputSource &) const = default;
};

// The stream moved from `from` to `to` (none: the server ended the stream, no source took it).
struct InputChange {
    InputSource from;
    std::optional<InputSource> to;
    bool fromGone = false;  // `from` no longer exists on the server
};

enum class InputChangeAction {
    ignore,  // still the same device (a source back under the same name)
    goOn,    // another microphone, or a source the user chose while theirs is still there
    end,     // the device is gone and nothing that hears the user took over: stopped
};

InputChangeAction decideInputChange(const InputChange &change);

// The log line for it, naming both devices.
QString describeInputChange(const InputChange &change);
