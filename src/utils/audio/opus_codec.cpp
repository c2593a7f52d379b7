// SPDX-License-Identifier: MIT
#include "utils/audio/opus_codec.h"

#include "utils/diagnostics/log.h"
#include "utils/install/install_layout.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr const char *kLibraryName = "libvelsa_opus.so.1";  // its SONAME
constexpr std::uint8_t kMagic[4] = {'V', 'E', 'O', 'P'};

using EncodeFn = std::int32_t (*)(const std::int16_t *, std::uint32_t, std::uint8_t **, std::int32_t *);
using DecodeFn = std::int32_t (*)(const std::uint8_t *, std::uint32_t, std::int16_t **, std::int32_t *);
using FreeFn = void (*)(void *);
struct StreamHandle;
using StreamOpenFn = std::int32_t (*)(StreamHandle **);
using StreamWriteFn = std::int32_t (*)(StreamHandle *, const std::int16_t *, std::uint32_t);
using StreamFinishFn = std::int32_t (*)(StreamHandle *, std::uint8_t **, std::int32_t *);
using StreamCloseFn = void (*)(StreamHandle *);

struct Library {
    EncodeFn encode = nullptr;
    DecodeFn decode = nullptr;
    FreeFn release = nullptr;
    StreamOpenFn streamOpen = nullptr;
    StreamWriteFn streamWrite = nullptr;
    StreamFinishFn streamFinish = nullptr;
    StreamCloseFn streamClose = nullptr;
    std::string error; // set when loading failed
};

// By path only: the install's private lib/velsa/, else the build tree's top folder; never from
// the loader's search path, where another program's library of that name could sit.
void *openLibrary(std::string &tried)
{
    const std::filesystem::path path = InstallLayout::privateLibrary(kLibraryName);
    if (void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    tried = dlerror();
    return nullptr;
}

const Library &library()
{
    // Looked up once; a failed load stays failed for the process (the file will not appear).
    static const Library lib = [] {
        Library l;
        std::string tried;
        void *handle = openLibrary(tried);
        if (!handle) {
            l.error = "cannot load " + std::string(kLibraryName) + ": " + tried;
        } else {
            l.encode = reinterpret_cast<EncodeFn>(dlsym(handle, "velsa_opus_encode"));
            l.decode = reinterpret_cast<DecodeFn>(dlsym(handle, "velsa_opus_decode"));
            l.release = reinterpret_cast<FreeFn>(dlsym(handle, "velsa_opus_free"));
            l.streamOpen = reinterpret_cast<StreamOpenFn>(dlsym(handle, "velsa_opus_stream_open"));
            l.streamWrite = reinterpret_cast<StreamWriteFn>(dlsym(handle, "velsa_opus_stream_write"));
            l.streamFinish = reinterpret_cast<StreamFinishFn>(dlsym(handle, "velsa_opus_stream_finish"));
            l.streamClose = reinterpret_cast<StreamCloseFn>(dlsym(handle, "velsa_opus_stream_close"));
            if (!l.encode || !l.decode || !l.release || !l.streamOpen || !l.streamWrite || !l.streamFinish || !l.streamClose)
                l.error = std::string(kLibraryName) + " lacks a velsa_opus_* symbol";
        }
        if (!l.error.empty()) logLine("🎧", "opus", l.error);
        return l;
    }();
    if (!lib.error.empty()) throw OpusLibraryError(lib.error);
    return lib;
}

// Hands a library buffer back exactly once, whatever happens to the copy.
struct LibraryBuffer {
    void *ptr;
    FreeFn release;
    ~LibraryBuffer()
    {
        if (ptr) release(ptr);
    }
};

} // namespace

OpusCodecException::OpusCodecException(int code, std::string operation)
    : std::runtime_error("OpusCodecException: " + operation + " failed (code " + std::to_string(code) + ")"),
      code(code), operation(std::move(operation))
{
}

namespace {
// The library's buffer copied out (and released whatever happens).
std::vector<std::uint8_t> takeEncoded(const Library &lib, std::uint8_t *out, std::int32_t outLen)
{
    LibraryBuffer held{out, lib.release};
    if (outLen < 0) throw std::invalid_argument("encodeOpus: negative output length");
    if (outLen > 0 && !out) throw std::invalid_argument("encodeOpus: null output buffer");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(outLen));
    if (outLen > 0) std::memcpy(bytes.data(), out, bytes.size());
    return bytes;
}
} // namespace

OpusEncodeStream::OpusEncodeStream()
{
    const Library &lib = library();
    StreamHandle *handle = nullptr;
    if (const std::int32_t status = lib.streamOpen(&handle); status != 0) throw OpusCodecException(status, "encode");
    _handle = handle;
}

OpusEncodeStream::~OpusEncodeStream()
{
    if (_handle) library().streamClose(static_cast<StreamHandle *>(_handle));
}

void OpusEncodeStream::write(std::span<const std::int16_t> samples)
{
    if (!_handle) throw std::logic_error("OpusEncodeStream: written after finish");
    if (samples.size() > std::numeric_limits<std::uint32_t>::max() - _written)
        throw std::length_error("encodeOpus: too many samples for one container");
    const std::int32_t status = library().streamWrite(static_cast<StreamHandle *>(_handle), samples.empty() ? nullptr : samples.data(),
                                                      static_cast<std::uint32_t>(samples.size()));
    if (status != 0) throw OpusCodecException(status, "encode");
    _written += samples.size();
}

std::vector<std::uint8_t> OpusEncodeStream::finish()
{
    if (!_handle) throw std::logic_error("OpusEncodeStream: finished twice");
    const Library &lib = library();
    std::uint8_t *out = nullptr;
    std::int32_t outLen = 0;
    const std::int32_t status = lib.streamFinish(static_cast<StreamHandle *>(_handle), &out, &outLen);
    lib.streamClose(static_cast<StreamHandle *>(std::exchange(_handle, nullptr)));
    if (status != 0) throw OpusCodecException(status, "encode");
    return takeEncoded(lib, out, outLen);
}

std::vector<std::uint8_t> encodeOpus(std::span<const std::int16_t> samples)
{
    const Library &lib = library();
    if (samples.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("encodeOpus: too many samples for one container");
    std::uint8_t *out = nullptr;
    std::int32_t outLen = 0;
    const std::int32_t status = lib.encode(samples.empty() ? nullptr : samples.data(),
                                           static_cast<std::uint32_t>(samples.size()), &out, &outLen);
    if (status != 0) throw OpusCodecException(status, "encode");
    return takeEncoded(lib, out, outLen);
}

std::vector<std::int16_t> decodeOpus(std::span<const std::uint8_t> bytes)
{
    const Library &lib = library();
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("decodeOpus: more than 4 GiB of input");
    std::int16_t *out = nullptr;
    std::int32_t count = 0;
    const std::int32_t status = lib.decode(bytes.empty() ? nullptr : bytes.data(),
                                           static_cast<std::uint32_t>(bytes.size()), &out, &count);
    if (status != 0) throw OpusCodecException(status, "decode");
    LibraryBuffer held{out, lib.release};
    if (count < 0) throw std::invalid_argument("decodeOpus: negative sample count");
    if (count > 0 && !out) throw std::invalid_argument("decodeOpus: null sample buffer");
    if (reinterpret_cast<std::uintptr_t>(out) % alignof(std::int16_t) != 0)
        throw std::invalid_argument("decodeOpus: sample buffer not aligned to 2 bytes");
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    if (count > 0) std::memcpy(samples.data(), out, samples.size() * sizeof(std::int16_t));
    return samples;
}

bool looksLikeOpusContainer(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin());
}
