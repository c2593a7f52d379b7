/* SPDX-License-Identifier: MIT
 * Velsa Opus clip codec: 16 kHz mono int16 speech <-> the "VEOP" clip container, over libopus.
 *
 * Calling convention and ownership
 *   - Plain C ABI; the functions below are the whole interface (looked up by name).
 *   - The caller owns the input memory and the two result cells. On status 0 the library
 *     returns one buffer from malloc in *out (never null, even for an empty result) and its
 *     length in *out_len; hand it back exactly once with velsa_opus_free. On any non-zero
 *     status *out is null, *out_len is 0 and nothing needs freeing.
 *   - Each call builds its own encoder or decoder state, so calls may run concurrently. A
 *     stream (below) is one encoder state: one thread at a time.
 *
 * Container layout, version 1 (all multi-byte fields little-endian, no padding):
 *
 *   offset size field
 *   0      4    magic "VEOP"
 *   4      1    version, 1
 *   5      1    channels, 1
 *   6      2    flags, 0 (a reader of version 1 refuses any other value)
 *   8      4    sample rate in Hz, 16000
 *   12     4    sample count n: the exact number of samples decoding returns
 *   16     2    pre-skip: encoder look-ahead in samples, dropped from the decoder's output
 *   18     2    frame size in samples, 320 (20 ms)
 *   20     4    packet count p = ceil((n + pre-skip) / frame size)
 *   24     ...  p packets, each a u16 byte length L (1..1275) followed by L bytes of Opus
 *
 * The encoder feeds n samples followed by zeros up to p whole frames; the decoder decodes the
 * p frames, drops the first pre-skip samples and returns exactly n. Nothing may follow the
 * last packet.
 *
 * Decoding treats every byte as untrusted: each field is range-checked, the sample count is
 * capped at VELSA_OPUS_MAX_SAMPLES and must agree with the packet count, each packet length
 * must fit in the remaining bytes, and each packet must decode to exactly one frame. Memory use
 * is bounded by n (checked before allocating), never by a claimed length alone.
 */
#ifndef VELSA_OPUS_H
#define VELSA_OPUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VELSA_OPUS_BUILD)
#define VELSA_OPUS_API __attribute__((visibility("default")))
#else
#define VELSA_OPUS_API
#endif

#define VELSA_OPUS_CONTAINER_VERSION 1
#define VELSA_OPUS_SAMPLE_RATE_HZ 16000
#define VELSA_OPUS_FRAME_SAMPLES 320
#define VELSA_OPUS_HEADER_BYTES 24
#define VELSA_OPUS_MAX_PACKET_BYTES 1275
/* Three hours of 16 kHz audio (345.6 MB of int16); clips are at most 45 minutes. */
#define VELSA_OPUS_MAX_SAMPLES (16000u * 60u * 60u * 3u)
/* Encoder settings, chosen for fidelity because stored clips are analysed again (enrolment,
 * onboarding answers): AUDIO mode, voice signal, 32 kb/s VBR, complexity 5. Measured waveform
 * SNR: 16.4 dB on LibriVox read speech, 22.4 dB on espeak-ng (24 kb/s: 15.3 / 19.2 dB).
 * Complexity 5 encodes about 180x real time on one core (45 min in about 15 s); 6 and up
 * halve the speed for under 0.2 dB. */
#define VELSA_OPUS_BITRATE_BPS 32000
#define VELSA_OPUS_COMPLEXITY 5

/* Status codes (0 = success). */
enum {
    VELSA_OPUS_OK = 0,
    VELSA_OPUS_ERR_ARGUMENT = 1,    /* null cell, or null data with a non-zero count */
    VELSA_OPUS_ERR_TOO_LARGE = 2,   /* more than VELSA_OPUS_MAX_SAMPLES samples */
    VELSA_OPUS_ERR_FORMAT = 3,      /* not a container: short header, wrong magic or fields */
    VELSA_OPUS_ERR_VERSION = 4,     /* container version this library cannot read */
    VELSA_OPUS_ERR_TRUNCATED = 5,   /* a packet runs past the end, or bytes are left over */
    VELSA_OPUS_ERR_PACKET = 6,      /* a packet does not decode to exactly one frame */
    VELSA_OPUS_ERR_CODEC = 7,       /* libopus refused to set up or encode */
    VELSA_OPUS_ERR_NO_MEMORY = 8
};

/* Encodes `count` 16 kHz mono samples (`samples` may be null when count is 0) into a
 * container. On success *out receives the container bytes and *out_len their length. */
VELSA_OPUS_API int32_t velsa_opus_encode(const int16_t *samples, uint32_t count, uint8_t **out,
                                         int32_t *out_len);

/* The same encoding fed piece by piece, so a recording can be encoded while it is captured:
 * open, write the samples in any number of pieces, finish. Finishing yields exactly the bytes
 * velsa_opus_encode gives for all the samples written, joined (encoding is causal: a packet
 * depends only on the samples before its frame's end). After a failed write or a finish the
 * stream takes nothing more; close it exactly once in every case (null is ignored). The
 * finished buffer is the caller's, to be released with velsa_opus_free. */
typedef struct velsa_opus_stream velsa_opus_stream;
VELSA_OPUS_API int32_t velsa_opus_stream_open(velsa_opus_stream **out);
VELSA_OPUS_API int32_t velsa_opus_stream_write(velsa_opus_stream *stream, const int16_t *samples,
                                               uint32_t count);
VELSA_OPUS_API int32_t velsa_opus_stream_finish(velsa_opus_stream *stream, uint8_t **out,
                                                int32_t *out_len);
VELSA_OPUS_API void velsa_opus_stream_close(velsa_opus_stream *stream);

/* Decodes `len` container bytes (`data` may be null when len is 0). On success *out receives
 * the 16 kHz mono samples and *out_count their number (the encoded count, exactly). */
VELSA_OPUS_API int32_t velsa_opus_decode(const uint8_t *data, uint32_t len, int16_t **out,
                                         int32_t *out_count);

/* Releases a buffer returned by encode or decode. Null is ignored. */
VELSA_OPUS_API void velsa_opus_free(void *buffer);

#ifdef __cplusplus
}
#endif
#endif
