// SPDX-License-Identifier: MIT
#include "services/sync/clip_transfer.h"

#include "services/audio/opus_codec.h"

#include <QFile>
#include <QHostAddress>

#include <cstdint>
#include <span>

bool isAcceptedTransferUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isUuidShaped(const QString &id)
{
    if (id.isEmpty() || id.size() > 64) return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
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
    return looksLikeOpusContainer(std::span<const std::uint8_t>(data, std::size_t(head.size())))
               ? QStringLiteral("audio/opus")
               : QStringLiteral("audio/wav");
}
