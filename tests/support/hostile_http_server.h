// SPDX-License-Identifier: MIT
// A hostile HTTP server on loopback (a free port), for tests and the bounds script: every
// request, whatever its path, gets the one answer it was set up with: a huge declared length
// sent as fast as the peer reads, an endless chunked body, a drip of a few bytes at a time, an
// exact body (a gzip that does not inflate), or silence.
// Each connection runs on its own thread and ends when the peer hangs up or the answer is
// done; `bytesSent` tells how much of the body went out before that.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class HostileHttpServer
{
public:
    struct Answer {
        int status = 200;  // 0: the request is read and never answered
        std::string contentType = "application/octet-stream";
        // The declared "content-length"; none sends the body chunked.
        std::optional<std::uint64_t> contentLength;
        // The body bytes actually sent (none: forever). They start with `prefix`, then 'x'.
        std::optional<std::uint64_t> bodyBytes;
        std::string prefix;
        std::size_t piece = 64 * 1024;           // bytes per write (and per chunk)
        std::chrono::milliseconds pause{0};       // between writes
        std::string headers;                      // more header lines, each ending in "\r\n"
        // After the body: keep the connection open, saying nothing more, until the peer hangs up.
        bool holdOpen = false;
    };

    // 4 GiB declared and sent as fast as the peer takes it.
    static Answer hugeLength(std::uint64_t bytes = 4ull << 30);
    // Chunks of 64 KiB for ever.
    static Answer endlessChunked();
    // One byte per `pause`, `declared` bytes declared (chunked when none).
    static Answer drip(std::chrono::milliseconds pause = std::chrono::seconds(1), std::optional<std::uint64_t> declared = 1u << 20);
    // Exactly `body` with its length declared, under `headers` (e.g. "Content-Encoding: gzip\r\n").
    static Answer exactly(std::string body, std::string headers = {}, int status = 200);
    // The request is read and never answered: the connection stays open and silent.
    static Answer silent();

    explicit HostileHttpServer(Answer answer);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer &) = delete;
    HostileHttpServer &operator=(const HostileHttpServer &) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    int requests() const { return _requests; }
    // Body bytes written over all connections so far.
    std::uint64_t bytesSent() const { return _bytesSent; }
    // Connections still being answered.
    int open() const { return _open; }

private:
    void serve(int fd);

    Answer _answer;
    int _listener = -1;
    int _port = 0;
    std::atomic_bool _stopping{false};
    std::atomic_int _requests{0};
    std::atomic_int _open{0};
    std::atomic<std::uint64_t> _bytesSent{0};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<std::thread> _connections;
};
