// SPDX-License-Identifier: MIT
// The app's side of the velsa_opus codec library: 16 kHz mono int16 samples to and from the
// "VEOP" clip container. The library (libvelsa_opus.so.1) is loaded with dlopen by path on first
// use (an install's lib/velsa/, else the build tree's top, utils/install/install_layout.h) and its
// symbols are kept.
// Calls are synchronous; an encode or decode may run on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The library reported a non-zero status. `code` is that status, unchanged; `operation` is
// "encode" or "decode". what() is "OpusCodecException: decode failed (code 3)".
class OpusCodecException : public std::runtime_error
{
public:
    OpusCodecException(int code, std::string operation);

    const int code;
    const std::string operation;
};

// The codec library could not be loaded or lacks a symbol. Not a library status.
class OpusLibraryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// 16 kHz mono samples to container bytes. Throws OpusCodecException on a library failure,
// std::length_error for more than 2^32 - 1 samples, OpusLibraryError when the library is
// missing.
std::vector<std::uint8_t> encodeOpus(std::span<const std::int16_t> samples);

// The same encoding fed piece by piece (a recording encoded while it is captured): `finish`
// gives exactly what encodeOpus gives for every sample written, joined. Throws as encodeOpus
// does; not copyable; one thread at a time. After `finish` nothing more may be written.
class OpusEncodeStream
{
public:
    OpusEncodeStream();
    ~OpusEncodeStream();
    OpusEncodeStream(const OpusEncodeStream &) = delete;
    OpusEncodeStream &operator=(const OpusEncodeStream &) = delete;

    void write(std::span<const std::int16_t> samples);
    std::vector<std::uint8_t> finish();
    std::uint64_t written() const { return _written; }

private:
    void *_handle = nullptr;
    std::uint64_t _written = 0;
};

// Container bytes back to 16 kHz mono samples (exactly as many as were encoded). The bytes may
// come from another installation; the library checks them. Throws OpusCodecException on a
// library failure, std::invalid_argument on a malformed result, std::length_error for 4 GiB
// or more, OpusLibraryError when the library is missing.
std::vector<std::int16_t> decodeOpus(std::span<const std::uint8_t> bytes);

// Why the container file at `path` would not decode (empty when it would), read a block at a
// time and never held whole: the header's packet count must agree with its sample count and
// with the packets in the file, every packet length must be 1..1275 and fit, nothing may follow
// the last packet, and the first second (a container of its first 50 packets) must decode.
// Throws OpusLibraryError when the library is missing.
std::string opusContainerFileProblem(const std::string &path);

// True exactly when there are at least 4 bytes and the first four are "VEOP". Callers may
// pass a whole file or just its first four bytes.
bool looksLikeOpusContainer(std::span<const std::uint8_t> bytes);
