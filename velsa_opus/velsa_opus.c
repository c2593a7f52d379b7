/* SPDX-License-Identifier: MIT */
#include "velsa_opus.h"

#include <opus.h>
#include <stdlib.h>
#include <string.h>

/* Packs 16 kHz mono samples into a container of Opus packets and unpacks them again. Encoding runs
   through a stream that gathers samples into one frame, encodes each frame as it fills and appends
   the packet to a growing buffer, whose first 24 bytes stay reserved until finish knows the counts
   and writes the header. The order is open, write, finish, close, and the one-shot encoder follows
   the same path. Decoding checks the header with the packet-count rule that finish uses, then
   walks the packets and cuts the encoder's look-ahead and padding from the output. */
static const uint8_t kMagic[4] = {'V', 'E', 'O', 'P'};

/* Bytes per packet at most: a 2-byte length plus the largest Opus packet. */
#define MAX_PACKET_RECORD (2 + VELSA_OPUS_MAX_PACKET_BYTES)
/* Look-ahead above this is not something libopus produces at 16 kHz (104 in practice). */
#define MAX_PRE_SKIP 4096

/* Writes byte by byte, so neither the host's byte order nor the alignment of p matters: 320
   (0x0140) becomes 40 01. */
static void put_u16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)(v >> 8);
}

static void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)((v >> 8) & 0xFF);
    p[2] = (uint8_t)((v >> 16) & 0xFF);
    p[3] = (uint8_t)(v >> 24);
}

static uint16_t get_u16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

/* Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by 24
   would overflow. */
static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Rounds up to whole frames, with a 64-bit sum that cannot wrap. With a pre-skip of 104, 16000
   samples give (16104 + 319) / 320 = 51 packets, and 0 samples still give 1. */
static uint32_t packets_for(uint32_t count, uint32_t pre_skip)
{
    uint64_t total = (uint64_t)count + pre_skip;
    return (uint32_t)((total + VELSA_OPUS_FRAME_SAMPLES - 1) / VELSA_OPUS_FRAME_SAMPLES);
}

/* Between successful calls, have is below one frame and len lies between the header size and cap. */
struct velsa_opus_stream {
    /* Carries state from packet to packet, so frames must be encoded in order. */
    OpusEncoder *enc;
    uint32_t pre_skip;
    uint64_t count;  /* samples written */
    uint32_t packets; /* packets encoded */
    opus_int16 frame[VELSA_OPUS_FRAME_SAMPLES];
    uint32_t have;    /* samples waiting in frame */
    uint8_t *buf;     /* container: header room, then the packet records */
    size_t len, cap;
    int failed;       /* a write failed: finish refuses */
};

/* Marks the stream as unusable and passes the status through, so that later writes and finish
   refuse instead of producing a clip with a gap. */
static int32_t stream_fail(velsa_opus_stream *s, int32_t status)
{
    s->failed = 1;
    return status;
}

/* Encodes the full frame in s->frame as the next packet. */
static int32_t encode_frame(velsa_opus_stream *s)
{
    /* Secures room for the largest possible record first, because the packet's size is known only
       after encoding. */
    if (s->cap - s->len < MAX_PACKET_RECORD) {
        /* VBR at 32 kb/s averages about 80 bytes a packet: grow on demand, never to the worst case. */
        size_t grown = s->cap + s->cap / 2 + MAX_PACKET_RECORD;
        /* The result goes to a temporary: if realloc fails, the old block is still held by the
           stream and close frees it. */
        uint8_t *next = (uint8_t *)realloc(s->buf, grown);
        if (!next) return stream_fail(s, VELSA_OPUS_ERR_NO_MEMORY);
        s->buf = next;
        s->cap = grown;
    }
    /* Encodes past a 2-byte gap, which receives the length once it is known. A negative result is
       a libopus error code. */
    const opus_int32 n = opus_encode(s->enc, s->frame, VELSA_OPUS_FRAME_SAMPLES, s->buf + s->len + 2,
                                     VELSA_OPUS_MAX_PACKET_BYTES);
    if (n < 1 || n > VELSA_OPUS_MAX_PACKET_BYTES) return stream_fail(s, VELSA_OPUS_ERR_CODEC);
    put_u16(s->buf + s->len, (uint16_t)n);
    s->len += 2 + (size_t)n;
    s->have = 0;
    ++s->packets;
    return VELSA_OPUS_OK;
}

int32_t velsa_opus_stream_open(velsa_opus_stream **out)
{
    if (!out) return VELSA_OPUS_ERR_ARGUMENT;
    *out = NULL;
    /* Zeroed memory lets close clean up a half-built stream, since the pointers not yet set are
       null. */
    velsa_opus_stream *s = (velsa_opus_stream *)calloc(1, sizeof(velsa_opus_stream));
    if (!s) return VELSA_OPUS_ERR_NO_MEMORY;
    int err = 0;
    s->enc = opus_encoder_create(VELSA_OPUS_SAMPLE_RATE_HZ, 1, OPUS_APPLICATION_AUDIO, &err);
    opus_int32 lookahead = -1;
    /* The chain stops at the first failure, so no control call reaches a missing encoder. */
    if (err != OPUS_OK || !s->enc || opus_encoder_ctl(s->enc, OPUS_SET_BITRATE(VELSA_OPUS_BITRATE_BPS)) != OPUS_OK
        || opus_encoder_ctl(s->enc, OPUS_SET_COMPLEXITY(VELSA_OPUS_COMPLEXITY)) != OPUS_OK
        || opus_encoder_ctl(s->enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)) != OPUS_OK
        || opus_encoder_ctl(s->enc, OPUS_SET_VBR(1)) != OPUS_OK
        || opus_encoder_ctl(s->enc, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK || lookahead < 0
        || lookahead > MAX_PRE_SKIP) {
        velsa_opus_stream_close(s);
        return VELSA_OPUS_ERR_CODEC;
    }
    s->pre_skip = (uint32_t)lookahead;
    s->cap = VELSA_OPUS_HEADER_BYTES + 64 * MAX_PACKET_RECORD;
    s->buf = (uint8_t *)malloc(s->cap);
    if (!s->buf) {
        velsa_opus_stream_close(s);
        return VELSA_OPUS_ERR_NO_MEMORY;
    }
    s->len = VELSA_OPUS_HEADER_BYTES;
    *out = s;
    return VELSA_OPUS_OK;
}

int32_t velsa_opus_stream_write(velsa_opus_stream *s, const int16_t *samples, uint32_t count)
{
    if (!s || (!samples && count > 0)) return VELSA_OPUS_ERR_ARGUMENT;
    if (s->failed) return VELSA_OPUS_ERR_ARGUMENT;
    /* Checked before any sample is copied, so an oversized piece is refused whole. The sum is
       64-bit and cannot wrap. */
    if (s->count + count > VELSA_OPUS_MAX_SAMPLES) return stream_fail(s, VELSA_OPUS_ERR_TOO_LARGE);
    s->count += count;
    /* With 300 samples waiting and 500 arriving, 20 complete the first frame, 320 fill another,
       and 160 stay for the next call. */
    while (count > 0) {
        uint32_t take = VELSA_OPUS_FRAME_SAMPLES - s->have;
        if (take > count) take = count;
        memcpy(s->frame + s->have, samples, (size_t)take * sizeof(opus_int16));
        s->have += take;
        samples += take;
        count -= take;
        if (s->have == VELSA_OPUS_FRAME_SAMPLES) {
            const int32_t status = encode_frame(s);
            if (status != VELSA_OPUS_OK) return status;
        }
    }
    return VELSA_OPUS_OK;
}

int32_t velsa_opus_stream_finish(velsa_opus_stream *s, uint8_t **out, int32_t *out_len)
{
    if (!out || !out_len) return VELSA_OPUS_ERR_ARGUMENT;
    *out = NULL;
    *out_len = 0;
    if (!s || s->failed || !s->buf) return VELSA_OPUS_ERR_ARGUMENT;
    const uint32_t count = (uint32_t)s->count;
    /* With a pre-skip of 104, 600 samples need 3 packets. One is already encoded and 280 samples
       wait, so the loop pads them with 40 zeros, then encodes a frame of zeros alone. */
    const uint32_t packets = packets_for(count, s->pre_skip);
    /* The rest of the last frame, then whole frames of zeros, until the look-ahead is out. */
    while (s->packets < packets) {
        memset(s->frame + s->have, 0, (VELSA_OPUS_FRAME_SAMPLES - s->have) * sizeof(opus_int16));
        s->have = VELSA_OPUS_FRAME_SAMPLES;
        const int32_t status = encode_frame(s);
        if (status != VELSA_OPUS_OK) return status;
    }
    if (s->len > INT32_MAX) return stream_fail(s, VELSA_OPUS_ERR_TOO_LARGE);
    uint8_t *buf = s->buf;
    memcpy(buf, kMagic, 4);
    buf[4] = VELSA_OPUS_CONTAINER_VERSION;
    buf[5] = 1;
    put_u16(buf + 6, 0);
    put_u32(buf + 8, VELSA_OPUS_SAMPLE_RATE_HZ);
    put_u32(buf + 12, count);
    /* The cast loses nothing, as open refuses a look-ahead above MAX_PRE_SKIP. */
    put_u16(buf + 16, (uint16_t)s->pre_skip);
    put_u16(buf + 18, VELSA_OPUS_FRAME_SAMPLES);
    put_u32(buf + 20, packets);
    *out = buf;
    *out_len = (int32_t)s->len;
    s->buf = NULL; /* the caller's now; the stream takes no more samples */
    s->failed = 1;
    return VELSA_OPUS_OK;
}

/* Also serves open's failure paths. After a successful finish buf is null, so the caller's buffer
   is left alone. */
void velsa_opus_stream_close(velsa_opus_stream *s)
{
    if (!s) return;
    if (s->enc) opus_encoder_destroy(s->enc);
    free(s->buf);
    free(s);
}

int32_t velsa_opus_encode(const int16_t *samples, uint32_t count, uint8_t **out, int32_t *out_len)
{
    if (!out || !out_len) return VELSA_OPUS_ERR_ARGUMENT;
    *out = NULL;
    *out_len = 0;
    if (!samples && count > 0) return VELSA_OPUS_ERR_ARGUMENT;
    if (count > VELSA_OPUS_MAX_SAMPLES) return VELSA_OPUS_ERR_TOO_LARGE;
    /* The one-shot form is the stream written once, so both give the same bytes. */
    velsa_opus_stream *s = NULL;
    int32_t status = velsa_opus_stream_open(&s);
    if (status == VELSA_OPUS_OK) status = velsa_opus_stream_write(s, samples, count);
    if (status == VELSA_OPUS_OK) status = velsa_opus_stream_finish(s, out, out_len);
    /* Runs on every outcome: s is still null if open failed, and a finished buffer no longer
       belongs to the stream. */
    velsa_opus_stream_close(s);
    return status;
}

int32_t velsa_opus_decode(const uint8_t *data, uint32_t len, int16_t **out, int32_t *out_count)
{
    if (!out || !out_count) return VELSA_OPUS_ERR_ARGUMENT;
    *out = NULL;
    *out_count = 0;
    if (!data && len > 0) return VELSA_OPUS_ERR_ARGUMENT;
    /* The length test comes first, so memcmp and the field reads below stay inside the data, and
       null data with len 0 stops here. */
    if (len < VELSA_OPUS_HEADER_BYTES || memcmp(data, kMagic, 4) != 0) return VELSA_OPUS_ERR_FORMAT;
    /* Tested ahead of the other fields, so a different version is reported as such and not as a
       format error. */
    if (data[4] != VELSA_OPUS_CONTAINER_VERSION) return VELSA_OPUS_ERR_VERSION;

    const uint32_t count = get_u32(data + 12);
    const uint32_t pre_skip = get_u16(data + 16);
    const uint32_t packets = get_u32(data + 20);
    if (data[5] != 1 || get_u16(data + 6) != 0 || get_u32(data + 8) != VELSA_OPUS_SAMPLE_RATE_HZ
        || get_u16(data + 18) != VELSA_OPUS_FRAME_SAMPLES || pre_skip > MAX_PRE_SKIP)
        return VELSA_OPUS_ERR_FORMAT;
    if (count > VELSA_OPUS_MAX_SAMPLES) return VELSA_OPUS_ERR_TOO_LARGE;
    if (packets != packets_for(count, pre_skip)) return VELSA_OPUS_ERR_FORMAT;
    /* Every packet takes at least 3 bytes, so a short file cannot claim a long clip. */
    if ((uint64_t)packets * 3 > (uint64_t)len - VELSA_OPUS_HEADER_BYTES) return VELSA_OPUS_ERR_TRUNCATED;

    /* At least one element is requested because malloc(0) may return null, which would look like a
       lack of memory. */
    int16_t *samples = (int16_t *)malloc((count > 0 ? (size_t)count : 1) * sizeof(int16_t));
    if (!samples) return VELSA_OPUS_ERR_NO_MEMORY;
    int err = 0;
    OpusDecoder *dec = opus_decoder_create(VELSA_OPUS_SAMPLE_RATE_HZ, 1, &err);
    if (err != OPUS_OK || !dec) {
        free(samples);
        return VELSA_OPUS_ERR_CODEC;
    }

    /* Failures in the loop set status and break, so the decoder and samples are released in one
       place below. */
    int32_t status = VELSA_OPUS_OK;
    opus_int16 frame[VELSA_OPUS_FRAME_SAMPLES];
    size_t pos = VELSA_OPUS_HEADER_BYTES;
    uint64_t produced = 0; /* decoded samples so far, pre-skip included */
    for (uint32_t p = 0; p < packets; ++p) {
        if (len - pos < 2) {
            status = VELSA_OPUS_ERR_TRUNCATED;
            break;
        }
        const uint32_t n = get_u16(data + pos);
        pos += 2;
        if (n < 1 || n > VELSA_OPUS_MAX_PACKET_BYTES) {
            status = VELSA_OPUS_ERR_PACKET;
            break;
        }
        /* Compares with the bytes left; pos never passes len, so the subtraction cannot wrap. */
        if (len - pos < n) {
            status = VELSA_OPUS_ERR_TRUNCATED;
            break;
        }
        const unsigned char *packet = data + pos;
        pos += n;
        /* Checks the packet's duration before decoding; a malformed packet gives a negative value
           and fails the same test. */
        if (opus_packet_get_nb_samples(packet, (opus_int32)n, VELSA_OPUS_SAMPLE_RATE_HZ)
            != VELSA_OPUS_FRAME_SAMPLES) {
            status = VELSA_OPUS_ERR_PACKET;
            break;
        }
        const int got = opus_decode(dec, packet, (opus_int32)n, frame, VELSA_OPUS_FRAME_SAMPLES, 0);
        if (got != VELSA_OPUS_FRAME_SAMPLES) {
            status = VELSA_OPUS_ERR_PACKET;
            break;
        }
        /* Keep the part of this frame that falls in [pre_skip, pre_skip + count). */
        const uint64_t frame_start = produced;
        /* With count 500 and pre-skip 104, the range to keep is [104, 604). Frame [0, 320) gives
           216 samples from its offset 104, and frame [320, 640) gives 284, stored from index 216.
           A frame wholly inside the pre-skip has keep_end at or below keep_start and copies
           nothing. */
        const uint64_t frame_end = produced + VELSA_OPUS_FRAME_SAMPLES;
        const uint64_t keep_start = frame_start > pre_skip ? frame_start : pre_skip;
        const uint64_t keep_stop_limit = (uint64_t)pre_skip + count;
        const uint64_t keep_end = frame_end < keep_stop_limit ? frame_end : keep_stop_limit;
        if (keep_end > keep_start)
            memcpy(samples + (keep_start - pre_skip), frame + (keep_start - frame_start),
                   (size_t)(keep_end - keep_start) * sizeof(int16_t));
        produced = frame_end;
    }
    opus_decoder_destroy(dec);
    /* Bytes left after the last packet are refused too. */
    if (status == VELSA_OPUS_OK && pos != len) status = VELSA_OPUS_ERR_TRUNCATED;
    if (status != VELSA_OPUS_OK) {
        free(samples);
        return status;
    }
    *out = samples;
    *out_count = (int32_t)count;
    return VELSA_OPUS_OK;
}

/* Releases through the C library that this code allocated with, which may not be the caller's own. */
void velsa_opus_free(void *buffer)
{
    free(buffer);
}
