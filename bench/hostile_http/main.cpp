// SPDX-License-Identifier: MIT
// velsa-hostile-http MODE: the tests' hostile server as a process, for
// bench/net_bounds.sh. MODE is "huge" (4 GiB declared and sent), "endless" (chunked for
// ever) or "drip" (1 byte a second of 1 MiB declared). Prints "http://127.0.0.1:<port>" and
// serves on a free loopback port until it is stopped (SIGINT or SIGTERM).
#include "support/hostile_http_server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace {
volatile std::sig_atomic_t stop = 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: velsa-hostile-http huge|endless|drip\n");
        return 2;
    }
    std::optional<HostileHttpServer::Answer> answer;
    if (std::strcmp(argv[1], "huge") == 0) answer = HostileHttpServer::hugeLength();
    if (std::strcmp(argv[1], "endless") == 0) answer = HostileHttpServer::endlessChunked();
    if (std::strcmp(argv[1], "drip") == 0) answer = HostileHttpServer::drip();
    if (!answer) {
        std::fprintf(stderr, "velsa-hostile-http: unknown mode %s\n", argv[1]);
        return 2;
    }
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    HostileHttpServer server(*answer);
    std::printf("%s\n", server.base().c_str());
    std::fflush(stdout);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fprintf(stderr, "velsa-hostile-http: %d request(s), %llu body bytes sent\n", server.requests(),
                 static_cast<unsigned long long>(server.bytesSent()));
    return 0;
}
