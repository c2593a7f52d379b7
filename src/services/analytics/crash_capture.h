// SPDX-License-Identifier: MIT
// Turns errors into "app_crash" usage events of the reliability tier, so they are reported even
// when the install has opted out of engagement events. Two ways in: the zone (errors escaping
// spawned work, and the start-up body) and the toolkit's error reports (QML warnings,
// exceptions out of event handlers, fatal Qt messages, std::terminate). An error that its caller
// handles and reports (a failed save, a failed background pass) is no crash and never comes here;
// nor are Qt's warnings and critical messages, which platform layers use for the machine's state. Texts are cut, the
// home folder is scrubbed from message, context and stack lines, one report per distinct type and
// message goes out per minute, and an error raised while recording is not recorded again.
#pragma once

#include "utils/diagnostics/framework_errors.h"
#include "utils/text/json.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <string_view>

class CrashCapture
{
public:
    // Once per process: puts itself in front of the toolkit's error handler, the Qt message
    // handler, the terminate handler and (unless it already is the zone's handler) the spawn
    // error handler; each previous handler still runs after the recording.
    static void install();
    // The zone's handler: records with library "zone" and no context; never rethrows.
    static void onZoneError(std::string_view tag, std::exception_ptr error);
    static void onFrameworkError(const FrameworkErrorReport &report);

    // Longer texts keep their first `max` UTF-16 code units and get "…".
    static QString _trim(const QString &text, int max);
    // Up to 8 non-blank, scrubbed lines; a missing stack gives ["null"].
    static QStringList _scrubStack(const std::optional<QString> &stack);
    static QString _scrubFrame(const QString &line);
    // The user's home folder becomes "<redacted>" wherever it lies; any other "/Users/<name>/"
    // or "/home/<name>/" becomes "/Users/<redacted>/" or "/home/<redacted>/".
    static QString _redactHome(QString text);
    // The error's type name (demangled) and text form.
    struct Description {
        QString type;
        QString message;
    };
    static Description describe(std::exception_ptr error);
    // The stack where this is called, one frame a line, demangled where possible.
    static QString currentStack(int skipFrames = 1);

    static void _record(const QString &type, const QString &message, const std::optional<QString> &library,
                        const std::optional<QString> &stack, const std::optional<QString> &context);

    // Where the properties go (default: `track` of "app_crash" at the reliability tier).
    using Sink = std::function<void(Json props)>;
    static void setSinkForTest(Sink sink);
    // Puts back the handlers found by `install` and forgets the per-minute limits.
    static void uninstallForTest();

    static constexpr int kMessageMax = 200;
    static constexpr int kContextMax = 80;
    static constexpr int kFrameMax = 240;
    static constexpr int kMaxFrames = 8;
};
