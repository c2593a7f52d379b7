// SPDX-License-Identifier: MIT
#include "support/hostile_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Answers HTTP clients on a loopback port with one scripted reply, which may be oversized,
// endless, slow or missing. The factory functions only fill in an Answer; an acceptor thread
// starts a thread per connection, and serve() reads the request head and then plays the Answer
// out. The threads share _stopping, and polls and pauses are cut into slices of this length so
// that they notice it and the destructor can join them.
constexpr int kPollMs = 50;

// Waits until the socket can take more (true) or the server stops or the peer is gone (false).
bool writable(int fd, const std::atomic_bool &stopping)
{
    while (!stopping) {
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n < 0) return false;
        if (n == 0) continue;
        // Errors and hang-ups are reported in revents although only POLLOUT was asked for.
        return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }
    return false;
}

bool sendAll(int fd, const char *data, std::size_t size, const std::atomic_bool &stopping)
{
    while (size > 0) {
        if (!writable(fd, stopping)) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process when a client gives up, which is the expected outcome
        // here.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        // send may take only part of the data, so the loop goes on from the first unsent byte.
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads up to the end of the request head; false when the peer leaves first.
bool readHead(int fd, const std::atomic_bool &stopping)
{
    std::string head;
    char buffer[4096];
    // The search covers everything received so far, so a blank line split across two reads is
    // still found.
    while (!stopping && head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n < 0) return false;
        if (n == 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        head.append(buffer, std::size_t(got));
        // Caps a head that never ends at 64 KiB.
        if (head.size() > 64 * 1024) return false;
    }
    return !stopping;
}

// Until the peer closes its side (or the server stops); what it sends is read and dropped.
void waitForHangUp(int fd, const std::atomic_bool &stopping)
{
    char buffer[4096];
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n < 0) return;
        if (n == 0) continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

void pauseFor(std::chrono::milliseconds pause, const std::atomic_bool &stopping)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    // Sleeps in slices up to a deadline, so a pause can overshoot by part of one: 120 ms takes
    // three sleeps of 50 ms, about 150 ms.
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(kPollMs)));
}

} // namespace

HostileHttpServer::Answer HostileHttpServer::hugeLength(std::uint64_t bytes)
{
    Answer answer;
    answer.contentLength = bytes;
    // The declared bytes are really sent, piece by piece, for as long as the client keeps reading.
    answer.bodyBytes = bytes;
    return answer;
}

HostileHttpServer::Answer HostileHttpServer::endlessChunked()
{
    // Relies on the defaults: with no contentLength the reply is chunked, and with no bodyBytes
    // serve() sends until the client leaves or the server stops.
    return Answer{};
}

HostileHttpServer::Answer HostileHttpServer::drip(std::chrono::milliseconds pause, std::optional<std::uint64_t> declared)
{
    Answer answer;
    answer.contentLength = declared;
    answer.bodyBytes = declared;
    answer.piece = 1;
    answer.pause = pause;
    return answer;
}

// The headers are pasted into the head as they are, so each one must end with its own CRLF.
HostileHttpServer::Answer HostileHttpServer::exactly(std::string body, std::string headers, int status)
{
    Answer answer;
    answer.status = status;
    // Both sizes are taken before the body is moved into prefix.
    answer.contentLength = body.size();
    answer.bodyBytes = body.size();
    answer.prefix = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

HostileHttpServer::Answer HostileHttpServer::silent()
{
    Answer answer;
    // Status 0 is the marker on which serve() reads the request and sends nothing back.
    answer.status = 0;
    return answer;
}

HostileHttpServer::HostileHttpServer(Answer answer) : _answer(std::move(answer))
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listener < 0) throw std::runtime_error("hostile server: no socket");
    const int yes = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname reads it back for base().
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(_listener, 64) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(_listener);
        throw std::runtime_error("hostile server: cannot listen on loopback");
    }
    _port = ntohs(address.sin_port);
    // Started last, once the socket listens, so a client can connect as soon as the constructor
    // returns.
    _acceptor = std::thread([this] {
        while (!_stopping) {
            pollfd p{_listener, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0) continue;
            const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++_open;
            std::lock_guard lock(_mutex);
            _connections.emplace_back([this, fd] { serve(fd); });
        }
    });
}

HostileHttpServer::~HostileHttpServer()
{
    _stopping = true;
    // The acceptor goes first: once it has ended, no connection thread can be added while the list
    // is taken and joined.
    if (_acceptor.joinable()) _acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(_mutex);
        connections.swap(_connections);
    }
    for (std::thread &connection : connections) connection.join();
    ::close(_listener);
}

std::string HostileHttpServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(_port);
}

void HostileHttpServer::serve(int fd)
{
    if (readHead(fd, _stopping)) {
        // Counts only requests whose head arrived in full.
        ++_requests;
        if (_answer.status == 0) {
            waitForHangUp(fd, _stopping);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            --_open;
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(_answer.status) + " Hostile\r\nContent-Type: " + _answer.contentType +
                           "\r\nConnection: close\r\n" + _answer.headers;
        const bool chunked = !_answer.contentLength;
        head += chunked ? std::string("Transfer-Encoding: chunked\r\n") : "Content-Length: " + std::to_string(*_answer.contentLength) + "\r\n";
        head += "\r\n";
        bool ok = sendAll(fd, head.data(), head.size(), _stopping);
        std::string piece(_answer.piece, 'x');
        std::uint64_t sent = 0;
        while (ok && (!_answer.bodyBytes || sent < *_answer.bodyBytes)) {
            std::size_t size = piece.size();
            // Trims the last piece: 10 bytes in pieces of 4 go out as 4, 4 and 2.
            if (_answer.bodyBytes) size = std::size_t(std::min<std::uint64_t>(size, *_answer.bodyBytes - sent));
            std::string body = piece.substr(0, size);
            // The prefix at the very start of the body, then filler.
            for (std::size_t i = 0; i < size && sent + i < _answer.prefix.size(); ++i) body[i] = _answer.prefix[std::size_t(sent + i)];
            if (chunked) {
                char length[32];
                // Chunk sizes are hexadecimal, so 4096 bytes are announced as 1000.
                std::snprintf(length, sizeof length, "%zx\r\n", size);
                body = length + body + "\r\n";
            }
            ok = sendAll(fd, body.data(), body.size(), _stopping);
            if (ok) {
                sent += size;
                // Body bytes only, without the chunk framing, and only after the whole piece went
                // out.
                _bytesSent += size;
            }
            if (ok && _answer.pause.count() > 0) pauseFor(_answer.pause, _stopping);
        }
        // The zero-length chunk ends a chunked body that has a set size; an endless one never gets
        // here with ok still true.
        if (ok && chunked) sendAll(fd, "0\r\n\r\n", 5, _stopping);
        if (ok && _answer.holdOpen) waitForHangUp(fd, _stopping);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    --_open;
}
