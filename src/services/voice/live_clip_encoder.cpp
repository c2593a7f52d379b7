// SPDX-License-Identifier: MIT
#include "services/voice/live_clip_encoder.h"

#include "utils/async/compute_lane.h"
#include "utils/audio/opus_codec.h"
#include "utils/diagnostics/log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>

std::vector<std::int16_t> readCaptureRange(QFile &raw, const QByteArray &tail, std::int64_t from, std::int64_t to)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0) / 2));
    auto *into = reinterpret_cast<char *>(samples.data());
    const auto wanted = static_cast<std::int64_t>(2 * samples.size());
    const std::int64_t fileBytes = raw.size();
    std::int64_t got = 0;
    if (from < fileBytes) {
        const std::int64_t n = std::min(wanted, fileBytes - from);
        if (!raw.seek(from) || raw.read(into, n) != n) throw std::runtime_error("cannot read " + raw.fileName().toStdString());
        got = n;
    }
    if (got < wanted) std::memcpy(into + got, tail.constData() + (from + got - fileBytes), static_cast<std::size_t>(wanted - got));
    if constexpr (std::endian::native == std::endian::big)
        for (std::int16_t &v : samples) v = static_cast<std::int16_t>((static_cast<std::uint16_t>(v) >> 8) | (static_cast<std::uint16_t>(v) << 8));
    return samples;
}

namespace {

// One encoding of samples [start, …) of the capture, fed up to `bound`.
struct Encoding {
    explicit Encoding(std::int64_t from) : start(from), next(from), bound(from) {}
    std::int64_t start;
    std::int64_t next;   // first sample not yet written
    std::int64_t bound;  // the clip surely reaches here
    OpusEncodeStream stream;
};

} // namespace

struct LiveClipEncoder::State {
    QFile raw;
    std::int64_t captured = 0;
    bool broken = false;  // the raw file fell short or an encode failed: the stop encodes whole
    std::optional<Encoding> whole;
    std::optional<Encoding> speech;

    // Up to kMaxSamplesPerJob more samples of `e` from the raw file (only whole bytes on disk).
    void advance(Encoding &e)
    {
        const std::int64_t until = std::min({e.bound, captured, e.next + kMaxSamplesPerJob});
        if (until <= e.next) return;
        if (raw.size() < 2 * until) throw std::runtime_error("the raw capture is shorter than captured");
        const std::vector<std::int16_t> samples = readCaptureRange(raw, QByteArray(), 2 * e.next, 2 * until);
        e.stream.write(samples);
        e.next = until;
    }

    void step()
    {
        if (broken) return;
        try {
            if (!raw.isOpen() && !raw.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + raw.fileName().toStdString());
            if (whole) advance(*whole);
            if (speech) advance(*speech);
        } catch (const std::exception &e) {
            // The stop encodes the clip whole instead: slower, never wrong.
            logWarning("⚠️", "recorder", QStringLiteral("clip encoding while listening stopped: %1").arg(QString::fromUtf8(e.what())));
            broken = true;
            whole.reset();
            speech.reset();
        }
    }

    // An encoding has more it may encode now (the per-job bound left some).
    bool behind() const
    {
        const auto lags = [this](const std::optional<Encoding> &e) { return e && e->next < std::min(e->bound, captured); };
        return !broken && (lags(whole) || lags(speech));
    }

    // Keeps one catch-up job queued while an encoding lags (a capture faster than the lane),
    // so it catches up without more audio arriving; other lane jobs run between its pieces.
    static void catchUp(const std::shared_ptr<State> &state)
    {
        if (state->continuing || !state->behind()) return;
        state->continuing = true;
        ComputeLane::instance().post([state] {
            state->continuing = false;
            state->step();
            catchUp(state);
        });
    }
    bool continuing = false;  // a catch-up job is queued
};

LiveClipEncoder::LiveClipEncoder(QString rawPath) : _state(std::make_shared<State>())
{
    _state->raw.setFileName(rawPath);
}

LiveClipEncoder::~LiveClipEncoder() = default;

void LiveClipEncoder::captured(std::int64_t samples)
{
    ComputeLane::instance().post([state = _state, samples] {
        state->captured = samples;
        // Until speech is found the clip would be the whole capture.
        if (!state->speech && !state->broken && !state->whole) {
            try {
                state->whole.emplace(0);
            } catch (const std::exception &) {
                state->broken = true;
            }
        }
        if (state->whole) state->whole->bound = samples;
        state->step();
        State::catchUp(state);
    });
}

void LiveClipEncoder::speechSoFar(SpeechWindow window)
{
    ComputeLane::instance().post([state = _state, window] {
        if (state->broken) return;
        // The window always exists from here on: the whole capture is no longer a candidate.
        state->whole.reset();
        if (state->speech && state->speech->start != window.startSample) {
            state->speech.reset();
            state->broken = true;
            return;
        }
        try {
            if (!state->speech) state->speech.emplace(window.startSample);
        } catch (const std::exception &) {
            state->broken = true;
            return;
        }
        state->speech->bound = std::max(state->speech->bound, window.endSample);
        state->step();
        State::catchUp(state);
    });
}

std::vector<std::uint8_t> LiveClipEncoder::finish(QFile &raw, const QByteArray &tail, std::int64_t fromByte, std::int64_t toByte)
{
    State &state = *_state;
    Encoding *chosen = nullptr;
    for (std::optional<Encoding> *candidate : {&state.speech, &state.whole})
        if (!state.broken && !chosen && candidate->has_value() && (*candidate)->start == fromByte / 2 && (*candidate)->next <= toByte / 2)
            chosen = &**candidate;
    // Nothing more is encoded for this capture (a catch-up job may still be queued).
    state.broken = true;
    std::vector<std::uint8_t> clip;
    if (chosen) {
        chosen->stream.write(readCaptureRange(raw, tail, 2 * chosen->next, toByte));
        clip = chosen->stream.finish();
    } else {
        clip = encodeOpus(readCaptureRange(raw, tail, fromByte, toByte));
    }
    state.whole.reset();
    state.speech.reset();
    return clip;
}
