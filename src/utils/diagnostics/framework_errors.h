// SPDX-License-Identifier: MIT
// The toolkit's error reporting: QML warnings, exceptions out of event handlers and critical
// Qt messages become one report each, handed to one replaceable process-wide handler. The
// default handler writes a log line; crash capture puts itself in front of it.
#pragma once

#include <QString>

#include <functional>
#include <optional>

struct FrameworkErrorReport {
    QString type;                    // the error's kind, e.g. "QQmlError" or an exception class
    QString message;
    std::optional<QString> library;  // which part of the toolkit reported it
    std::optional<QString> context;  // what it was doing (a QML location, an event delivery)
    std::optional<QString> stack;    // stack lines joined by "\n", when known
};

namespace FrameworkErrors {
using Handler = std::function<void(const FrameworkErrorReport &report)>;
// The current handler (the logging default until replaced).
Handler handler();
void setHandler(Handler handler);
void report(const FrameworkErrorReport &report);
// The default: one log line.
void logReport(const FrameworkErrorReport &report);
} // namespace FrameworkErrors
