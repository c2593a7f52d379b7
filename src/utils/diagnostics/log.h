// SPDX-License-Identifier: MIT
// Console log lines in the one form the app uses: "emoji [tag] message" on stderr.
#pragma once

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
