// SPDX-License-Identifier: MIT
// Checks shared by the clip transfers and the pull: which addresses from the service may be
// fetched or written to, which ids may name a row or a file, and how a clip file is typed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string>

// An absolute http(s) address with a host; https unless the host is loopback.
bool isAcceptedTransferUrl(const QUrl &url);
// Letters, digits and "-", 1 to 64 characters: safe as a row key and as a file name.
bool isUuidShaped(const QString &id);
// The first bytes of a file (at most `n`); empty when it cannot be read.
QByteArray readFileHead(const QString &path, qint64 n = 4);
// "audio/opus" for the clip container's magic, else "audio/wav".
QString clipContentType(const QByteArray &head);
// A media type as a header carries it: type "/" subtype, then any number of
// `; name=value` parameters (value a token or a quoted string), ASCII only, no control
// characters (CR, LF and tab included), blanks only around the ";".
bool isMediaType(const QString &text);
// Why the file is not a clip the app can play (empty when it is): a "VEOP" container must be
// well formed and its first second decode (opusContainerFileProblem), anything else must have
// a WAV header the app reads. Reads a block at a time, never the whole file into memory; run
// it off the event loop.
std::string clipFileProblem(const QString &path);
