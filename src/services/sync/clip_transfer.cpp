// SPDX-License-Identifier: MIT
#include "services/sync/clip_transfer.h"

#include "utils/audio/opus_codec.h"
#include "utils/audio/wav_file_reader.h"

#include <QFile>
#include <QHostAddress>

#include <cstdint>
#include <span>

// Only the scheme and the host decide; port, path and query are not looked at. Scheme and host are
// lowered first, so the comparisons hold for any case.
bool isAcceptedTransferUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    // QHostAddress parses literal addresses and looks up no names, so a host name other than
    // localhost gives a null address and is refused over http.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isUuidShaped(const QString &id)
{
    if (id.isEmpty() || id.size() > 64) return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges, because QChar's letter test would also take letters of other
        // scripts. With no dot or slash let through, an id cannot lead out of a folder. Only the
        // characters count, not the grouping: "abc-1" passes.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok) return false;
    }
    return true;
}

QByteArray readFileHead(const QString &path, qint64 n)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(n);
}

QString clipContentType(const QByteArray &head)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(head.constData());
    // An empty head, from an empty or unreadable file, also ends as WAV here.
    return looksLikeOpusContainer(std::span<const std::uint8_t>(data, std::size_t(head.size())))
               ? QStringLiteral("audio/opus")
               : QStringLiteral("audio/wav");
}

namespace {

bool isTokenChar(char16_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return QStringView(u"!#$%&'*+-.^_`|~").contains(QChar(c));
}

// Advances over a token; false when there is none at `i`.
bool token(QStringView text, qsizetype &i)
{
    const qsizetype start = i;
    while (i < text.size() && isTokenChar(text[i].unicode())) ++i;
    return i > start;
}

// On success `i` stands just past the closing quote; on failure it may have moved, so the caller
// must give up.
bool quotedString(QStringView text, qsizetype &i)
{
    if (i >= text.size() || text[i] != u'"') return false;
    for (++i; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'"') {
            ++i;
            return true;
        }
        if (c == u'\\') {
            // Steps over the backslash, so an escaped quote does not end the string.
            if (++i >= text.size()) return false;
            const char16_t escaped = text[i].unicode();
            if (escaped < 0x20 || escaped > 0x7E) return false;
        } else if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return false;
}

void spaces(QStringView text, qsizetype &i)
{
    while (i < text.size() && text[i] == u' ') ++i;
}

} // namespace

// For "audio/wav; rate=8000" the type ends at 5, the subtype at 9, the name at 15 and the value at
// 20, the size, so the next round returns true. A trailing ";" is accepted too.
bool isMediaType(const QString &text)
{
    const QStringView view(text);
    qsizetype i = 0;
    if (!token(view, i) || i >= view.size() || view[i] != u'/') return false;
    ++i;
    if (!token(view, i)) return false;
    while (true) {
        spaces(view, i);
        if (i == view.size()) return true;
        if (view[i] != u';') return false;
        ++i;
        spaces(view, i);
        if (i == view.size()) return true;
        // An empty parameter, as in ";;": `i` stays on the second ";" for the next round to take.
        if (view[i] == u';') continue;
        if (!token(view, i) || i >= view.size() || view[i] != u'=') return false;
        ++i;
        // A failed token leaves `i` unmoved, so the quoted form is tried from the same place.
        if (!token(view, i) && !quotedString(view, i)) return false;
    }
}

std::string clipFileProblem(const QString &path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    try {
        if (clipContentType(readFileHead(path)) == QLatin1String("audio/opus")) return opusContainerFileProblem(native);
        std::string whyNot;
        if (WavFileReader::open(native, whyNot)) return {};
        // An empty result means playable, so a failure without a reason still needs some text.
        return whyNot.empty() ? std::string("it does not decode") : whyNot;
    } catch (const std::exception &e) {
        return e.what();
    }
}
