// SPDX-License-Identifier: MIT
#include "utils/audio/opus_codec.h"

#include "utils/diagnostics/log.h"
#include "utils/install/install_layout.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

namespace {

// Binds the codec library at run time and wraps its C calls in functions that take spans and
// return vectors. Calls into the codec go through library(), which loads once and throws if that
// load failed. Buffers the library allocates are copied into vectors and handed back through its
// own free function. A clip can be encoded in one call or through a stream that goes open, write,
// finish. The file check walks the packets with a block reader and decodes just the opening ones,
// so memory stays small for a long clip.
constexpr const char *kLibraryName = "libvelsa_opus.so.1";  // its SONAME
constexpr std::uint8_t kMagic[4] = {'V', 'E', 'O', 'P'};
// The container layout of velsa_opus.h, version 1.
constexpr std::size_t kHeaderBytes = 24;
constexpr std::uint32_t kFrameSamples = 320;
constexpr std::uint32_t kMaxPacketBytes = 1275;
constexpr std::uint32_t kCheckedPackets = 50;  // one second of 20-ms frames

using EncodeFn = std::int32_t (*)(const std::int16_t *, std::uint32_t, std::uint8_t **, std::int32_t *);
using DecodeFn = std::int32_t (*)(const std::uint8_t *, std::uint32_t, std::int16_t **, std::int32_t *);
using FreeFn = void (*)(void *);
struct StreamHandle;
using StreamOpenFn = std::int32_t (*)(StreamHandle **);
using StreamWriteFn = std::int32_t (*)(StreamHandle *, const std::int16_t *, std::uint32_t);
using StreamFinishFn = std::int32_t (*)(StreamHandle *, std::uint8_t **, std::int32_t *);
using StreamCloseFn = void (*)(StreamHandle *);

// The entry points resolved by dlsym. They are usable only while error is empty, which library()
// checks before handing the table out.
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
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call, and
    // RTLD_LOCAL keeps the library's symbols out of lookups by libraries loaded later.
    if (void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    tried = dlerror();
    return nullptr;
}

const Library &library()
{
    // Looked up once; a failed load stays failed for the process (the file will not appear).
    static const Library lib = [] {
        // Failure is recorded in the table and not thrown here: an exception leaving a static's
        // initialiser would leave it uninitialised, so the next call would load and log again.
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
            // All seven are required, so a partly matching library is refused as a whole and no
            // caller has to test a single pointer.
            if (!l.encode || !l.decode || !l.release || !l.streamOpen || !l.streamWrite || !l.streamFinish || !l.streamClose)
                l.error = std::string(kLibraryName) + " lacks a velsa_opus_* symbol";
        }
        if (!l.error.empty()) logCritical("🎧", "opus", l.error);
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

std::uint32_t u32At(const std::uint8_t *p)
{
    // Assembled byte by byte as little-endian, independent of the host's order and of alignment:
    // 80 3E 00 00 gives 0x3E80, that is 16000.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// A file read forward a block at a time.
class BlockReader
{
public:
    explicit BlockReader(std::FILE *file) : _file(file), _block(64 * 1024) {}

    // The next `n` bytes appended to `out`; false when the file ends first.
    bool take(std::size_t n, std::vector<std::uint8_t> *out)
    {
        while (n > 0) {
            if (_at == _size && !refill()) return false;
            const std::size_t step = std::min(n, _size - _at);
            // A null out skips the bytes while still proving that the file contains them.
            if (out) out->insert(out->end(), _block.begin() + std::ptrdiff_t(_at), _block.begin() + std::ptrdiff_t(_at + step));
            _at += step;
            n -= step;
        }
        return true;
    }
    // Refills when the block is used up, because a file ending exactly on a block boundary is only
    // known to be over after another read returns nothing.
    bool atEnd() { return _at == _size && !refill(); }

private:
    bool refill()
    {
        _size = std::fread(_block.data(), 1, _block.size(), _file);
        _at = 0;
        return _size > 0;
    }

    std::FILE *_file;
    std::vector<std::uint8_t> _block;
    std::size_t _size = 0;
    std::size_t _at = 0;
};

} // namespace

// The message is built in the base initialiser, which runs before the members, so operation is
// still intact there and is moved from only afterwards.
OpusCodecException::OpusCodecException(int code, std::string operation)
    : std::runtime_error("OpusCodecException: " + operation + " failed (code " + std::to_string(code) + ")"),
      code(code), operation(std::move(operation))
{
}

namespace {
// The library's buffer copied out (and released whatever happens).
std::vector<std::uint8_t> takeEncoded(const Library &lib, std::uint8_t *out, std::int32_t outLen)
{
    // Takes ownership before the checks, so a throw below still releases the buffer.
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
    // Written as a subtraction so that no sum can overflow. _written never exceeds the 32-bit
    // maximum, so the right side does not wrap: with 4294967290 written, 5 more samples pass and 6
    // throw.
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
    // Closed and cleared before the status is looked at, so a failed finish also ends the stream:
    // a later write or finish throws, and the destructor has nothing left to close. The output
    // buffer is read after this, being released separately.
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

// Returns the first problem found as text, or an empty string. The steps run from cheap to costly:
// header, packet count, a walk over the packet lengths, then a real decode of the start. A codec
// library that cannot be loaded leaves as an exception, since it says nothing about the file.
std::string opusContainerFileProblem(const std::string &path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return "cannot read it: " + std::string(std::strerror(errno));
    BlockReader reader(file.get());
    // Starts as the header and grows by the first packets, so it ends up as a small container for
    // the decoder.
    std::vector<std::uint8_t> prefix;
    if (!reader.take(kHeaderBytes, &prefix) || !looksLikeOpusContainer(prefix)) return "clip does not decode: no container header";
    const std::uint32_t count = u32At(prefix.data() + 12);
    const std::uint32_t preSkip = std::uint32_t(prefix[16]) | (std::uint32_t(prefix[17]) << 8);
    const std::uint32_t packets = u32At(prefix.data() + 20);
    // Rounds up to whole frames, in 64 bits so a count near the 32-bit limit cannot wrap: 16000
    // samples plus a look-ahead of 312 make 16312, which needs 51 frames of 320.
    if (packets != (std::uint64_t(count) + preSkip + kFrameSamples - 1) / kFrameSamples)
        return "clip does not decode: its packet count does not match its sample count";
    std::vector<std::uint8_t> length;
    for (std::uint32_t p = 0; p < packets; ++p) {
        length.clear();
        if (!reader.take(2, &length)) return "clip does not decode: cut short at packet " + std::to_string(p);
        const std::uint32_t n = std::uint32_t(length[0]) | (std::uint32_t(length[1]) << 8);
        if (n < 1 || n > kMaxPacketBytes) return "clip does not decode: packet " + std::to_string(p) + " has a bad length";
        // Later packets are only walked over, which bounds prefix whatever the clip's length.
        std::vector<std::uint8_t> *keep = p < kCheckedPackets ? &prefix : nullptr;
        if (keep) keep->insert(keep->end(), length.begin(), length.end());
        if (!reader.take(n, keep)) return "clip does not decode: cut short at packet " + std::to_string(p);
    }
    if (!reader.atEnd()) return "clip does not decode: bytes follow the last packet";
    // The first packets as a container of their own: their samples less the look-ahead.
    if (packets > kCheckedPackets) {
        const std::uint64_t samples = std::uint64_t(kCheckedPackets) * kFrameSamples;
        // Also keeps the subtraction below from reaching zero or wrapping.
        if (samples <= preSkip) return "clip does not decode: its look-ahead is longer than a second";
        const std::uint32_t shortCount = std::uint32_t(samples - preSkip);
        // Header fields are rewritten to match the kept packets, least significant byte first.
        // With a look-ahead of 312, the 16000 samples of 50 packets give a count of 15688, which
        // again rounds up to 50 packets.
        for (int i = 0; i < 4; ++i) {
            prefix[std::size_t(12 + i)] = std::uint8_t(shortCount >> (8 * i));
            prefix[std::size_t(20 + i)] = std::uint8_t(kCheckedPackets >> (8 * i));
        }
    }
    try {
        // With 50 packets or fewer, prefix is the whole file unchanged. A codec refusal becomes
        // the returned text; other exceptions pass to the caller.
        decodeOpus(prefix);
    } catch (const OpusCodecException &e) {
        return std::string("clip does not decode: ") + e.what();
    }
    return {};
}
