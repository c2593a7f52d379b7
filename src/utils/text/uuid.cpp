// SPDX-License-Identifier: MIT
#include "utils/text/uuid.h"

#include <QRandomGenerator>

// Draws bytes from the system generator and shapes 16 of them into a UUID by overwriting the
// version and variant bits.
QByteArray secureRandomBytes(int n)
{
    QByteArray bytes(n, '\0');
    QRandomGenerator *rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i) bytes[i] = char(rng->bounded(256));
    return bytes;
}

QString newUuidV4()
{
    QByteArray b = secureRandomBytes(16);
    // The high four bits become the version, so 0xAB turns into 0x4B; in byte 8 the top two bits
    // become 10, so 0xFF turns into 0xBF.
    b[6] = char((quint8(b[6]) & 0x0F) | 0x40);
    b[8] = char((quint8(b[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(b.toHex());
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20, 12);
}
