// SPDX-License-Identifier: MIT
// Console log lines in the one form the app uses: "emoji [tag] message" on stderr. Each tag is a
// QLoggingCategory named "velsa.<tag>" (spaces in the tag become "_"), so QT_LOGGING_RULES
// quiets a tag ("velsa.voice_upload=false") or a level ("velsa.*.info=false"). Every line
// names its level; the emoji is only text. The level says what the line reports:
//  - critical: a failure the user loses something by (a check-in not saved, the app cannot
//    start, the store cannot be opened, an uncaught error);
//  - warning: a failure that was handled (a fallback, a retry at the next trigger) or data that
//    was dropped or skipped;
//  - info: routine events worth a line (a start, a migration, a pass's outcome);
//  - debug: chatty routine detail (memory probes, each tracked usage event).
// Under systemd (JOURNAL_STREAM set) each line starts with its syslog priority ("<4>"), which
// the journal reads as the level and strips: debug <7>, info <6>, warning <4>, critical <3>.
#pragma once

#include <string>
#include <string_view>

class QString;

enum class LogLevel {
    debug,
    info,
    warning,
    critical,
};

// Prints one line, e.g. logInfo("🔐", "auth", "fresh install — token store cleared"), unless
// the tag's category is off at that level. Never log secrets (tokens, codes) or what the user
// wrote or said.
void logLine(LogLevel level, std::string_view emoji, std::string_view tag, std::string_view message);
void logLine(LogLevel level, std::string_view emoji, std::string_view tag, const QString &message);
inline void logLine(LogLevel level, std::string_view emoji, std::string_view tag, const char *message)
{
    logLine(level, emoji, tag, std::string_view(message));
}

template <typename Message>
void logDebug(std::string_view emoji, std::string_view tag, const Message &message)
{
    logLine(LogLevel::debug, emoji, tag, message);
}
template <typename Message>
void logInfo(std::string_view emoji, std::string_view tag, const Message &message)
{
    logLine(LogLevel::info, emoji, tag, message);
}
template <typename Message>
void logWarning(std::string_view emoji, std::string_view tag, const Message &message)
{
    logLine(LogLevel::warning, emoji, tag, message);
}
template <typename Message>
void logCritical(std::string_view emoji, std::string_view tag, const Message &message)
{
    logLine(LogLevel::critical, emoji, tag, message);
}

// The category name of a tag: "velsa.voice_download" for "voice download".
std::string logCategoryName(std::string_view tag);

// Installs the handler that prints this module's lines (others go on to the handler that was
// installed before). logLine does it on first use; call it first when installing a handler that
// should see these lines too.
void installLogMessageHandler();
