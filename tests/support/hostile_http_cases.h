// SPDX-License-Identifier: MIT
// The hostile answers every bounds test tries, and the small bounds that give each up in a
// few seconds, with a part of what the client then says. The rate floor's window is long enough
// that a loaded machine's slow accept of the connection does not read as a drip.
#pragma once

#include "platform/http/http_client.h"
#include "support/hostile_http_server.h"

#include <chrono>

inline const HttpBounds kSmallBounds{1 << 20, std::chrono::milliseconds(4000), HttpRateFloor{4096, std::chrono::milliseconds(1500)}};

struct HostileCase {
    const char *name;
    HostileHttpServer::Answer answer;
    const char *says;  // under kSmallBounds
};

inline const HostileCase kHostileAnswers[] = {
    {"4 GiB declared", HostileHttpServer::hugeLength(), "declares 4294967296 bytes"},
    {"endless", HostileHttpServer::endlessChunked(), "runs past"},
    {"a byte a second", HostileHttpServer::drip(), "too slow"},
};
