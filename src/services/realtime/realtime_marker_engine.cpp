// SPDX-License-Identifier: MIT
#include "services/realtime/realtime_marker_engine.h"

#include "services/affect/arvomini_service.h"
#include "services/wellness/extractors/canonical_audio_pipeline.h"
#include "utils/audio/pcm_wav.h"
#include "services/realtime/session_frame.h"
#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness/extractors/acoustic_feature_extractor.h"
#include "models/feature_snapshot.h"
#include "utils/async/compute_lane.h"
#include "utils/text/time.h"

#include <QTimer>
#include <QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {
// Turns streamed PCM16 chunks into a live frame, smoothed speaker decisions and scored session
// frames. Chunks fill a sliding window; _process drops windows that are silent or judged to be
// another speaker and collects the rest as user audio. Once a segment's worth has gathered,
// _analyzeSegment scores it in a second coroutine, and flush scores the tail. Since the engine can
// stop, restart or be destroyed during an await, these two check _alive, _session and _running
// before they go on. The order is startBuffered, ingest, flush, then stop, which clears the
// results.
std::span<const std::uint8_t> bytesOf(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<size_t>(b.size())};
}

double rmsOf(std::span<const float> samples)
{
    // No samples count as silence and avoid a division by zero.
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}
} // namespace

RealtimeMarkerEngine::RealtimeMarkerEngine(RealtimeEngineDeps deps, QObject *parent) : QObject(parent), _deps(std::move(deps))
{
    // Each dependency the caller leaves unset gets its live implementation, so later code calls
    // them without checking.
    if (!_deps.speaker) _deps.speaker = SpeakerGatePort::live();
    if (!_deps.affect) _deps.affect = AffectPort::live();
    if (!_deps.canonical) _deps.canonical = [](std::span<const float> s) { return CanonicalAudioPipeline::process(s); };
    if (!_deps.segmentFeatures) _deps.segmentFeatures = &RealtimeMarkerEngine::_runDsp;
    if (!_deps.nowMs) _deps.nowMs = [] { return Clock::nowMs(); };
}

// Suspended coroutines hold their own reference to this flag and read it before touching the
// engine again.
RealtimeMarkerEngine::~RealtimeMarkerEngine()
{
    *_alive = false;
}

VoiceSignals RealtimeMarkerEngine::_runDsp(std::vector<std::uint8_t> bytes)
{
    // A new extractor per call keeps segments from sharing state, as this runs on the compute
    // lane.
    AcousticFeatureExtractor extractor;
    extractor.start();
    extractor.feedUncapped(bytes);
    return extractor.buildSignals(0);
}

void RealtimeMarkerEngine::startBuffered(BaselineSet frameBaseline)
{
    // A new number makes coroutines of the previous session drop their results. _busy is left
    // alone: a window still in flight releases it itself.
    ++_session;
    _frameBaseline = std::move(frameBaseline);
    _running = true;
    _startMs.reset();
    _window.clear();
    _bytesSinceWindow = 0;
    _receivedBytes = 0;
    _votes.clear();
    _resetBuffers();
}

void RealtimeMarkerEngine::_resetBuffers()
{
    _userChunks.clear();
    _userBytes = 0;
    _userBytesSinceSegment = 0;
    _lastAnalysisT = 0;
    _analysing = false;
    // Lets go of the old segment, which then no longer matches _pending and cannot clear
    // _analysing for a newer one.
    _pending.reset();
    _segments.clear();
    _frames.clear();
    _frameSpans.clear();
    _decisions.clear();
}

void RealtimeMarkerEngine::ingest(const QByteArray &chunk)
{
    if (!_running) return;
    _onChunk(chunk);
}

std::int64_t RealtimeMarkerEngine::_sinceStartMs() const
{
    // Time on the nowMs clock since the first chunk, not the length of audio received; 0 before
    // that chunk.
    return _startMs ? _deps.nowMs() - *_startMs : 0;
}

void RealtimeMarkerEngine::_onChunk(const QByteArray &chunk)
{
    if (!_startMs) _startMs = _deps.nowMs();
    _window.append(chunk);
    if (_window.size() > _windowBytes) _window.remove(0, _window.size() - _windowBytes);
    _bytesSinceWindow += chunk.size();
    _receivedBytes += chunk.size();
    // Starts only on a full window of audio that has not been judged yet, one at a time. While
    // _busy holds, the byte count keeps growing and the window keeps sliding, so the next start
    // takes the newest audio and skips what slid out.
    if (_window.size() < _windowBytes || _bytesSinceWindow < _windowBytes || _busy) return;
    _bytesSinceWindow = 0;
    // Set before the coroutine is called, because a QCoro task runs at once up to its first
    // suspension and may already have cleared the flag on return.
    _busy = true;
    auto alive = _alive;
    const quint64 session = _session;
    spawn(
        [](RealtimeMarkerEngine *self, std::shared_ptr<bool> alive, QByteArray window, std::int64_t endByte,
           quint64 session) -> QCoro::Task<> {
            try {
                co_await self->_process(std::move(window), endByte, session);
            } catch (...) {
                if (*alive) self->_busy = false;
                throw;
            }
            if (*alive) self->_busy = false;
        }(this, alive, _window, _receivedBytes, session),
        "realtime-window");
}

bool RealtimeMarkerEngine::_smoothedUser(bool vote)
{
    _votes.push_back(vote);
    if (static_cast<int>(_votes.size()) > kVotesKept) _votes.erase(_votes.begin());
    const auto yes = std::count(_votes.begin(), _votes.end(), true);
    // A tie counts as the user: one yes in two votes passes, one in three does not.
    return 2 * yes >= static_cast<std::int64_t>(_votes.size());
}

void RealtimeMarkerEngine::_publish(RealtimeFrame frame)
{
    _liveFrame = std::move(frame);
    Q_EMIT liveFrameChanged();
}

QCoro::Task<> RealtimeMarkerEngine::_process(QByteArray window, std::int64_t endByte, quint64 session)
{
    if (!_frameBaseline || !_running) co_return;
    auto alive = _alive;
    auto canonicalFn = _deps.canonical;
    std::vector<float> canonical = co_await ComputeLane::instance().run([window, canonicalFn] {
        std::vector<float> raw = pcm16BytesToFloat32(bytesOf(window));
        std::vector<float> processed = canonicalFn(raw);
        // Falls back to the unprocessed samples when processing returns nothing, so loudness is
        // still measured.
        return processed.empty() ? raw : processed;
    });
    if (!*alive || session != _session || !_running) co_return;

    if (rmsOf(canonical) < kSilenceRms) {
        // Silence keeps the last markers on screen and adds neither a vote nor a decision.
        _publish(RealtimeFrame{_liveFrame.markers, false, false, std::nullopt, _liveFrame.outOfRange});
        co_return;
    }

    bool vote = true;
    std::optional<double> similarity;
    auto speaker = _deps.speaker;
    // Without a voiceprint every loud window counts as the user's, and no decision is recorded.
    if (speaker->hasVoiceprint()) {
        similarity = co_await speaker->similarityProcessed(std::move(canonical));
        if (!*alive || session != _session || !_running) co_return;
        // A missing similarity is a vote against the user.
        vote = similarity && *similarity >= kOwnerSimilarity;
        const bool smoothed = _smoothedUser(vote);
        _decisions.push_back(WindowDecision{smoothed, _sinceStartMs()});
        // The smoothed decision chooses which audio is kept, while the frame shows the window's
        // own vote, so the two can differ.
        if (!smoothed) {
            _publish(RealtimeFrame{_liveFrame.markers, vote, true, similarity, _liveFrame.outOfRange});
            co_return;
        }
    }

    // Keeps the captured bytes, not the processed samples, because segment analysis does its own
    // processing. endByte remembers where the window ended in the capture.
    _userChunks.push_back(UserChunk{window, endByte});
    _userBytes += window.size();
    _userBytesSinceSegment += window.size();
    // Drops the oldest window only if the rest still fills a segment. Were a segment three windows
    // long, the fourth would push out the first.
    while (_userChunks.size() >= 2 && _userBytes - _userChunks.front().bytes.size() >= _segmentBytes) {
        _userBytes -= _userChunks.front().bytes.size();
        _userChunks.erase(_userChunks.begin());
    }
    _publish(RealtimeFrame{_liveFrame.markers, vote, true, similarity, _liveFrame.outOfRange});

    if (_userBytesSinceSegment >= _segmentBytes && !_analysing) {
        // Subtracts instead of zeroing, so surplus bytes count towards the next segment.
        _userBytesSinceSegment -= _segmentBytes;
        _startSegment(_segmentBytes, _sinceStartMs());
    }
}

std::pair<QByteArray, FrameAudioSpan> RealtimeMarkerEngine::_lastBytes(qsizetype n) const
{
    QByteArray out;
    std::int64_t startByte = 0;
    // Walks back from the newest window and may cut the oldest one. With 100-byte windows ending
    // at 400 and 900 and n = 150, it takes 800 to 900, then 350 to 400. The span is then 350 to
    // 900, including the skipped audio between them.
    for (auto it = _userChunks.rbegin(); it != _userChunks.rend() && out.size() < n; ++it) {
        const qsizetype take = std::min<qsizetype>(it->bytes.size(), n - out.size());
        out.prepend(it->bytes.right(take));
        startByte = it->endByte - take;
    }
    const std::int64_t endByte = _userChunks.empty() ? 0 : _userChunks.back().endByte;
    return {out, FrameAudioSpan{startByte / pcm::kBytesPerMs, endByte / pcm::kBytesPerMs}};
}

void RealtimeMarkerEngine::_startSegment(qsizetype maxBytes, std::int64_t t)
{
    auto [bytes, span] = _lastBytes(maxBytes);
    _analysing = true;
    auto pending = std::make_shared<Pending>();
    _pending = pending;
    auto alive = _alive;
    // State is passed as parameters because a coroutine keeps its parameters but not the captures
    // of a temporary lambda.
    spawn(
        [](RealtimeMarkerEngine *self, std::shared_ptr<bool> alive, std::shared_ptr<Pending> pending, QByteArray bytes,
           FrameAudioSpan span, std::int64_t t, quint64 session) -> QCoro::Task<> {
            try {
                co_await self->_analyzeSegment(std::move(bytes), span, t, session);
            } catch (...) {
                // Stored rather than thrown, so that flush can pass the failure to its caller.
                pending->error = std::current_exception();
            }
            // Set before the waiters wake, so a flush arriving later sees it and does not wait.
            pending->done = true;
            if (*alive && self->_pending == pending) self->_analysing = false;
            pending->waiters.wakeAll();
        }(this, alive, pending, bytes, span, t, _session),
        "realtime-segment");
}

QCoro::Task<> RealtimeMarkerEngine::_analyzeSegment(QByteArray bytes, FrameAudioSpan span, std::int64_t t, quint64 session)
{
    if (!_frameBaseline || bytes.size() < kMinSegmentBytes) co_return;
    auto alive = _alive;
    const std::int64_t elapsed = std::clamp<std::int64_t>(t - _lastAnalysisT, 1, 3'600'000);
    const std::int64_t segmentMs = bytes.size() / pcm::kBytesPerMs;
    // Share of the time since the last analysis that this segment covers: 10 s of audio after 20 s
    // gives 0.5. The lower limit of 1 ms on elapsed prevents a division by zero.
    const double cov = std::clamp(static_cast<double>(segmentMs) / static_cast<double>(elapsed), 0.0, 1.0);
    _lastAnalysisT = t;

    // Features and affect side by side; both tasks start here and are joined below.
    std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    auto featuresFn = _deps.segmentFeatures;
    auto canonicalFn = _deps.canonical;
    auto features = ComputeLane::instance().run([raw, featuresFn] { return featuresFn(raw); });
    auto affect = [](std::shared_ptr<AffectPort> port, QByteArray bytes,
                     std::function<std::vector<float>(std::span<const float>)> canonicalFn) -> QCoro::Task<std::optional<AvResult>> {
        std::vector<float> canonical = co_await ComputeLane::instance().run([bytes, canonicalFn] {
            std::vector<float> samples = pcm16BytesToFloat32(bytesOf(bytes));
            return canonicalFn(samples);
        });
        co_return co_await port->analyze(std::move(canonical));
    }(_deps.affect, bytes, canonicalFn);
    VoiceSignals segment = co_await features;
    const std::optional<AvResult> av = co_await affect;
    if (!*alive || session != _session || !_running) co_return;

    if (av) {
        // Merges the affect values through the map form, so both the scorers and aggregate find
        // them in the segment.
        Json map = segment.toMap();
        map["av_arousal"] = av->arousal();
        map["av_dominance"] = av->dominance();
        map["av_valence"] = av->valence();
        segment = VoiceSignals::fromMap(map);
    }
    _segments.push_back(segment);

    bool outOfRange = false;
    const auto markers = _markersFrom(segment, outOfRange);
    _frames.push_back(SessionFrame::make(t, markers, cov, av));
    _frameSpans.push_back(span);
    // Speaker fields are read from _liveFrame only now, so windows published during the analysis
    // are not overwritten with older values.
    _publish(RealtimeFrame{markers, _liveFrame.isUser, _liveFrame.speaking, _liveFrame.similarity, outOfRange});
}

std::vector<std::pair<std::string, double>> RealtimeMarkerEngine::_markersFrom(const VoiceSignals &segment, bool &outOfRange) const
{
    Json row = segment.toMap();
    row["observation_id"] = 0;
    row["reported_at"] = formatUtc(Clock::now()).toStdString();
    const FeatureSnapshot snapshot = FeatureSnapshot::fromJoinedRow(row);
    std::vector<std::pair<std::string, double>> markers;
    outOfRange = false;
    for (const auto &entry : dimensionScorers) {
        // Needs _frameBaseline to be set, which _analyzeSegment checks before calling.
        const DimensionResult result = entry.scorer(snapshot, *_frameBaseline);
        if (result.score && std::isfinite(*result.score)) markers.emplace_back(std::string(entry.key), *result.score);
        // The band counts even if the score was missing or not finite and gave no marker.
        if (entry.key == dimensionKey(Dimension::stress) && result.band == "up") outOfRange = true;
        if (entry.key == dimensionKey(Dimension::confidence) && result.band == "down") outOfRange = true;
    }
    return markers;
}

// Waits for the running segment, rethrows its error if it failed, then analyses the remaining user
// audio. It must come before stop, since without _running the tail is not analysed.
QCoro::Task<> RealtimeMarkerEngine::flush()
{
    auto alive = _alive;
    if (auto pending = _pending; pending) {
        if (!pending->done) co_await pending->waiters.wait();
        if (!*alive) co_return;
        if (pending->error) {
            // Forgets the failed segment first, so the same error is not thrown by the next flush.
            if (_pending == pending) _pending.reset();
            std::rethrow_exception(pending->error);
        }
    }
    if (!_running || _userBytes < kMinFlushUserBytes) co_return;
    // After the first segment, a tail is worth scoring only with enough new audio; the bytes taken
    // below may still reach back into audio already scored.
    if (!_segments.empty() && _userBytesSinceSegment < kMinFlushUserBytes) co_return;
    _userBytesSinceSegment = 0;
    const std::int64_t t = _sinceStartMs();
    auto [bytes, span] = _lastBytes(_segmentBytes);
    co_await _analyzeSegment(std::move(bytes), span, t, _session);
}

QCoro::Task<> RealtimeMarkerEngine::stop()
{
    // Both change before the await, so work in flight drops its results. The zero timer then gives
    // the event loop a turn before the buffers are cleared.
    _running = false;
    ++_session;
    auto alive = _alive;
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!*alive) co_return;
    if (_running) co_return;  // a new session started meanwhile
    _window.clear();
    _bytesSinceWindow = 0;
    _receivedBytes = 0;
    _votes.clear();
    _resetBuffers();
    _startMs.reset();
    _publish(RealtimeFrame{});
}

VoiceSignals RealtimeMarkerEngine::aggregate(const std::vector<VoiceSignals> &segments, std::int64_t observationId)
{
    std::vector<Json> maps;
    maps.reserve(segments.size());
    for (const VoiceSignals &s : segments) maps.push_back(s.toMap());
    Json result = Json::object();
    result["observation_id"] = observationId;
    result["extracted_at"] = formatUtc(Clock::now()).toStdString();
    if (maps.empty()) return VoiceSignals::fromMap(result);
    // The first segment decides which keys appear and whether each is an integer. Other segments
    // add to a mean only where they hold a number.
    for (const auto &[key, first] : maps.front().items()) {
        if (key == "observation_id" || key == "extracted_at") continue;
        double sum = 0.0;
        int count = 0;
        for (const Json &m : maps) {
            const auto it = m.find(key);
            if (it != m.end() && it->is_number()) {
                sum += it->get<double>();
                ++count;
            }
        }
        const bool integer = first.is_number_integer();
        if (count == 0) {
            result[key] = integer ? Json(0) : Json(nullptr);
        } else if (integer) {
            // Integer fields stay integers: 3 and 4 average to 3.5 and are stored as 4.
            result[key] = static_cast<std::int64_t>(std::llround(sum / count));
        } else {
            result[key] = sum / count;
        }
    }
    std::vector<double> valences;
    for (const Json &m : maps) {
        const auto it = m.find("av_valence");
        if (it != m.end() && it->is_number()) valences.push_back(it->get<double>());
    }
    // Computed from the valences of all segments and written after the loop, so it replaces any
    // averaged value under this key.
    if (const std::optional<double> confidence = valenceConfidence(valences)) result["av_valence_confidence"] = *confidence;
    return VoiceSignals::fromMap(result);
}
