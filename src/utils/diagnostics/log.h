// SPDX-License-Identifier: MIT
// Console log lines in the one form the app uses: "emoji [tag] message" on stderr. Each tag is a
// QLoggingCategory named "velsa.<tag>" (spaces in the tag become "_"), so QT_LOGGING_RULES
// quiets a tag ("velsa.voice_upload=false") or a level ("velsa.*.info=false"). The level follows
// the emoji: "⚠️" is a warning, "❌" and "💥" are warnings the journal records as errors, any
// other is info. Under systemd (JOURNAL_STREAM set) each line starts with its syslog priority
// ("<4>"), which the journal reads as the level and strips.
#pragma once

#include <string>
#include <string_view>

class QString;

// Prints one line, e.g. logLine("🔐", "auth", "fresh install — token store cleared").
// Never log secrets (tokens, codes).
void logLine(std::string_view emoji, std::string_view tag, std::string_view message);
void logLine(std::string_view emoji, std::string_view tag, const QString &message);
inline void logLine(std::string_view emoji, std::string_view tag, const char *message)
{
    logLine(emoji, tag, std::string_view(message));
}

// The category name of a tag: "velsa.voice_download" for "voice download".
std::string logCategoryName(std::string_view tag);

// Installs the handler that prints this module's lines (others go on to the handler that was
// installed before). logLine does it on first use; call it first when installing a handler that
// should see these lines too.
void installLogMessageHandler();
