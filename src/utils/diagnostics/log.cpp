// SPDX-License-Identifier: MIT
#include "utils/diagnostics/log.h"

#include <QString>
#include <cstdio>
#include <string>

void logLine(std::string_view emoji, std::string_view tag, std::string_view message)
{
    std::string line;
    line.reserve(emoji.size() + tag.size() + message.size() + 5);
    line.append(emoji).append(" [").append(tag).append("] ").append(message).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void logLine(std::string_view emoji, std::string_view tag, const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    logLine(emoji, tag, std::string_view(utf8.constData(), size_t(utf8.size())));
}
