// SPDX-License-Identifier: MIT
// The stored clip encoded while its recording is captured, so that the stop only encodes what
// it could not know before (the audio after the last point the clip surely reaches). The clip
// is the speech window of the capture, or the whole capture when no speech was found; which
// one, and where the window ends, is known only at the stop. So two encodings run from the raw
// capture file: the whole capture, up to what was captured, until the first speech segment is
// known; then the speech, from that segment's start up to the end of the last segment found
// (the window reaches at least there). Opus encoding is causal, so `finish` gives exactly the
// bytes a one-shot encode of the final range gives; a range that neither encoding started at
// (or a raw file that fell short, a full disk) is encoded whole, as it always was.
//
// Loop side: `captured` and `speechSoFar` post their work to the compute lane (after the raw
// file's appends queued before them). `finish` runs on the compute lane (the stop's job).
#pragma once

#include "services/vad/speech_window.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class LiveClipEncoder
{
public:
    // Encodes at most this many samples per lane job (about 6 ms of work), so that a long
    // stretch to catch up never holds the lane's other jobs; while behind, one more job is kept
    // queued until caught up.
    static constexpr std::int64_t kMaxSamplesPerJob = 16000;

    explicit LiveClipEncoder(QString rawPath);
    ~LiveClipEncoder();
    LiveClipEncoder(const LiveClipEncoder &) = delete;
    LiveClipEncoder &operator=(const LiveClipEncoder &) = delete;

    // Loop: the capture now holds `samples` samples (written to the raw file by the appends
    // queued so far).
    void captured(std::int64_t samples);
    // Loop: the speech found so far: its first segment's start (fixed from then on) and the
    // end of its latest segment.
    void speechSoFar(SpeechWindow window);

    // Compute lane: the clip of bytes [fromByte, toByte) of the capture held as `raw` (open
    // for reading) followed by `tail`, exactly as encodeOpus(readCaptureRange(…)) gives it.
    // Throws as encodeOpus does, and std::runtime_error when the raw file cannot be read.
    std::vector<std::uint8_t> finish(QFile &raw, const QByteArray &tail, std::int64_t fromByte, std::int64_t toByte);

private:
    struct State;
    std::shared_ptr<State> _state;  // touched only on the compute lane
};

// Samples of bytes [from, to) of a capture held as its raw file followed by `tail` (what the
// file could not take); a trailing odd byte is left out. Throws std::runtime_error when the
// file cannot be read.
std::vector<std::int16_t> readCaptureRange(QFile &raw, const QByteArray &tail, std::int64_t from, std::int64_t to);
