// SPDX-License-Identifier: MIT
#include "utils/text/spoken_clip_key.h"

// Hashes the text and formats the hash, zero-padded to 16 hex digits, into a file name appended to
// the folder as given, which must therefore end in its own slash.
std::uint64_t fnv1a64Utf16(const QString &text)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    return h;
}

QString spokenClipKey(const QString &folder, const QString &text)
{
    return folder + QStringLiteral("%1.wav").arg(fnv1a64Utf16(text), 16, 16, QLatin1Char('0'));
}
