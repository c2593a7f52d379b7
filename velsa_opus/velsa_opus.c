/* SPDX-License-Identifier: MIT */
#include "velsa_opus.h"

#include <opus.h>
#include <stdlib.h>
#include <string.h>

static const uint8_t kMagic[4] = {'V', 'E', 'O', 'P'};

/* Bytes per packet at most: a 2-byte length plus the largest Opus packet. */
#define MAX_PACKET_RECORD (2 + VELSA_OPUS_MAX_PACKET_BYTES)
/* Look-ahead above this is not something libopus produces at 16 kHz (104 in practice). */
#define MAX_PRE_SKIP 4096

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

static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint32_t packets_for(uint32_t count, uint32_t pre_skip)
{
    uint64_t total = (uint64_t)count + pre_skip;
    return (uint32_t)((total + VELSA_OPUS_FRAME_SAMPLES - 1) / VELSA_OPUS_FRAME_SAMPLES);
}

int32_t velsa_opus_encode(const int16_t *samples, uint32_t count, uint8_t **out, int32_t *out_len)
{
    if (!out || !out_len) return VELSA_OPUS_ERR_ARGUMENT;
    *out = NULL;
    *out_len = 0;
    if (!samples && count > 0) return VELSA_OPUS_ERR_ARGUMENT;
    if (count > VELSA_OPUS_MAX_SAMPLES) return VELSA_OPUS_ERR_TOO_LARGE;

    int err = 0;
    OpusEncoder *enc = opus_encoder_create(VELSA_OPUS_SAMPLE_RATE_HZ, 1, OPUS_APPLICATION_AUDIO, &err);
    if (err != OPUS_OK || !enc) return VELSA_OPUS_ERR_CODEC;
    if (opus_encoder_ctl(enc, OPUS_SET_BITRATE(VELSA_OPUS_BITRATE_BPS)) != OPUS_OK
        || opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(VELSA_OPUS_COMPLEXITY)) != OPUS_OK
        || opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)) != OPUS_OK
        || opus_encoder_ctl(enc, OPUS_SET_VBR(1)) != OPUS_OK) {
        opus_encoder_destroy(enc);
        return VELSA_OPUS_ERR_CODEC;
    }
    opus_int32 lookahead = 0;
    if (opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK || lookahead < 0
        || lookahead > MAX_PRE_SKIP) {
        opus_encoder_destroy(enc);
        return VELSA_OPUS_ERR_CODEC;
    }
    const uint32_t pre_skip = (uint32_t)lookahead;
    const uint32_t packets = packets_for(count, pre_skip);

    /* Worst case is every packet at its largest; VBR at 32 kb/s averages about 80 bytes, so grow
     * on demand from an estimate instead of reserving the worst case up front. */
    size_t cap = VELSA_OPUS_HEADER_BYTES + (size_t)packets * 96 + MAX_PACKET_RECORD;
    uint8_t *buf = (uint8_t *)malloc(cap);
    if (!buf) {
        opus_encoder_destroy(enc);
        return VELSA_OPUS_ERR_NO_MEMORY;
    }
    memcpy(buf, kMagic, 4);
    buf[4] = VELSA_OPUS_CONTAINER_VERSION;
    buf[5] = 1;
    put_u16(buf + 6, 0);
    put_u32(buf + 8, VELSA_OPUS_SAMPLE_RATE_HZ);
    put_u32(buf + 12, count);
    put_u16(buf + 16, (uint16_t)pre_skip);
    put_u16(buf + 18, VELSA_OPUS_FRAME_SAMPLES);
    put_u32(buf + 20, packets);
    size_t len = VELSA_OPUS_HEADER_BYTES;

    opus_int16 frame[VELSA_OPUS_FRAME_SAMPLES];
    for (uint32_t p = 0; p < packets; ++p) {
        /* Input sample range of this frame; the tail past `count` is zero padding. */
        const uint64_t start = (uint64_t)p * VELSA_OPUS_FRAME_SAMPLES;
        uint32_t have = 0;
        if (start < count) {
            const uint64_t left = count - start;
            have = left < VELSA_OPUS_FRAME_SAMPLES ? (uint32_t)left : VELSA_OPUS_FRAME_SAMPLES;
            memcpy(frame, samples + start, (size_t)have * sizeof(opus_int16));
        }
        if (have < VELSA_OPUS_FRAME_SAMPLES)
            memset(frame + have, 0, (VELSA_OPUS_FRAME_SAMPLES - have) * sizeof(opus_int16));

        if (cap - len < MAX_PACKET_RECORD) {
            size_t grown = cap + cap / 2 + MAX_PACKET_RECORD;
            uint8_t *next = (uint8_t *)realloc(buf, grown);
            if (!next) {
                free(buf);
                opus_encoder_destroy(enc);
                return VELSA_OPUS_ERR_NO_MEMORY;
            }
            buf = next;
            cap = grown;
        }
        const opus_int32 n = opus_encode(enc, frame, VELSA_OPUS_FRAME_SAMPLES, buf + len + 2,
                                         VELSA_OPUS_MAX_PACKET_BYTES);
        if (n < 1 || n > VELSA_OPUS_MAX_PACKET_BYTES) {
            free(buf);
            opus_encoder_destroy(enc);
            return VELSA_OPUS_ERR_CODEC;
        }
        put_u16(buf + len, (uint16_t)n);
        len += 2 + (size_t)n;
    }
    opus_encoder_destroy(enc);

    if (len > INT32_MAX) {
        free(buf);
        return VELSA_OPUS_ERR_TOO_LARGE;
    }
    *out = buf;
    *out_len = (int32_t)len;
    return VELSA_OPUS_OK;
}

int32_t velsa_opus_decode(const uint8_t *data, uint32_t len, int16_t **out, int32_t *out_count)
{
    if (!out || !out_count) return VELSA_OPUS_ERR_ARGUMENT;
    *out = NULL;
    *out_count = 0;
    if (!data && len > 0) return VELSA_OPUS_ERR_ARGUMENT;
    if (len < VELSA_OPUS_HEADER_BYTES || memcmp(data, kMagic, 4) != 0) return VELSA_OPUS_ERR_FORMAT;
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

    int16_t *samples = (int16_t *)malloc((count > 0 ? (size_t)count : 1) * sizeof(int16_t));
    if (!samples) return VELSA_OPUS_ERR_NO_MEMORY;
    int err = 0;
    OpusDecoder *dec = opus_decoder_create(VELSA_OPUS_SAMPLE_RATE_HZ, 1, &err);
    if (err != OPUS_OK || !dec) {
        free(samples);
        return VELSA_OPUS_ERR_CODEC;
    }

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
        if (len - pos < n) {
            status = VELSA_OPUS_ERR_TRUNCATED;
            break;
        }
        const unsigned char *packet = data + pos;
        pos += n;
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
    if (status == VELSA_OPUS_OK && pos != len) status = VELSA_OPUS_ERR_TRUNCATED;
    if (status != VELSA_OPUS_OK) {
        free(samples);
        return status;
    }
    *out = samples;
    *out_count = (int32_t)count;
    return VELSA_OPUS_OK;
}

void velsa_opus_free(void *buffer)
{
    free(buffer);
}
