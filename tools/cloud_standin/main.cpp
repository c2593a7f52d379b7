// SPDX-License-Identifier: MIT
// velsa-cloud-standin: the local stand-in cloud service as a process, for a demo or manual tests.
//   velsa-cloud-standin [--port N] [--storage-port N] [--host ADDR] [--storage-host ADDR]
// Prints one JSON line with the addresses it listens on (useful with --port 0), then serves
// until SIGINT or SIGTERM.
#include "cloud_standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: velsa-cloud-standin [--port N] [--storage-port N] [--host ADDR] [--storage-host ADDR]\n");
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    CloudStandin::Options options;
    options.apiPort = 8787;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char *value = argv[++i];
        if (arg == "--port") options.apiPort = std::atoi(value);
        else if (arg == "--storage-port") options.storagePort = std::atoi(value);
        else if (arg == "--host") options.apiHost = value;
        else if (arg == "--storage-host") options.storageHost = value;
        else return usage();
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server threads inherit the mask

    CloudStandin standin(options);
    try {
        standin.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velsa-cloud-standin: %s\n", e.what());
        return 1;
    }
    const CloudStandin::Json addresses{{"api_base", standin.apiBase()}, {"site", standin.siteBase()}, {"storage", standin.storageBase()}, {"admin", standin.siteBase() + "/__admin/state"}};
    std::cout << addresses.dump() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    standin.stop();
    return 0;
}
