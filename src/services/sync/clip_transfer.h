// SPDX-License-Identifier: MIT
// Checks shared by the clip transfers and the pull: which addresses from the service may be
// fetched or written to, which ids may name a row or a file, and how a clip file is typed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// An absolute http(s) address with a host; https unless the host is loopback.
bool isAcceptedTransferUrl(const QUrl &url);
// Letters, digits and "-", 1 to 64 characters: safe as a row key and as a file name.
bool isUuidShaped(const QString &id);
// The first bytes of a file (at most `n`); empty when it cannot be read.
QByteArray readFileHead(const QString &path, qint64 n = 4);
// "audio/opus" for the clip container's magic, else "audio/wav".
QString clipContentType(const QByteArray &head);
