// SPDX-License-Identifier: MIT
#include "services/vad/speech_vad_service.h"

#include "utils/audio/pcm_wav.h"
#include "utils/lifetime/service_instance.h"

#include <algorithm>
#include <cstring>

SpeechVadService &SpeechVadService::instance()
{
    return ServiceInstance<SpeechVadService>::get();
}

SpeechVadService::SpeechVadService(std::shared_ptr<SileroVad> model) : _model(std::move(model))
{
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(kIdleUnloadMs);
    QObject::connect(&_idleTimer, &QTimer::timeout, [this] { dispose(); });
}

// Coroutines that outlive the service hold their own copy of this flag and test it after an await
// before they touch a member.
SpeechVadService::~SpeechVadService()
{
    *_alive = false;
}

QCoro::Task<bool> SpeechVadService::ensureReady()
{
    if (isReady()) co_return true;
    if (_model->hasFailed()) co_return false;
    // The local copy keeps the model alive through the await, even if the service goes first.
    auto model = _model;
    co_return co_await model->warmUp();
}

QCoro::Task<> SpeechVadService::initializeFromAssets()
{
    auto model = _model;
    co_await model->warmUp();
}

// The new utterance number makes a batch still in the model come back unused, while the model's
// reset keeps that batch's state from being written back. The buffer keeps its memory; zeroing the
// two counters is what empties it.
void SpeechVadService::startUtterance()
{
    _idleTimer.stop();
    ++_utterance;
    _segmenter = VadSegmenter();
    _model->resetState();
    _segments.clear();
    _speechWindow.reset();
    _head = 0;
    _buffered = 0;
}

void SpeechVadService::feed(std::span<const std::uint8_t> bytes)
{
    if (!isReady()) return;
    const std::vector<float> samples = pcm16BytesToFloat32(bytes);
    _append(samples);
    _kickDrain();
}

void SpeechVadService::feed(const QByteArray &bytes)
{
    feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                       static_cast<size_t>(bytes.size())));
}

// The unscored samples are _buffer[_head, _head + _buffered). Frames are taken by moving
// _head, so scoring costs nothing per buffered sample; the dead front is reclaimed only when it
// is at least as long as what is left, which keeps the copying linear in the input.
void SpeechVadService::_append(std::span<const float> samples)
{
    const auto incoming = static_cast<int64_t>(samples.size());
    // With 1024 slots, head 600, 400 waiting and 100 coming, the end would be 1100: the 400 move
    // to the front and 500 fit. With head 300 and 700 waiting nothing moves, and the buffer grows
    // to 2048.
    if (_head + _buffered + incoming > static_cast<int64_t>(_buffer.size())) {
        if (_head > 0 && _head >= _buffered) {
            std::copy_n(_buffer.begin() + _head, _buffered, _buffer.begin());
            _head = 0;
        }
        const int64_t needed = _head + _buffered + incoming;
        if (needed > static_cast<int64_t>(_buffer.size())) {
            // Capacity doubles from at least one frame; the buffer never shrinks.
            int64_t capacity = std::max<int64_t>(static_cast<int64_t>(_buffer.size()), SileroVad::kFrameSamples);
            while (capacity < needed) capacity *= 2;
            _buffer.resize(static_cast<size_t>(capacity), 0.0f);
        }
    }
    std::copy(samples.begin(), samples.end(), _buffer.begin() + _head + _buffered);
    _buffered += incoming;
}

std::vector<float> SpeechVadService::_consume(int64_t count)
{
    count = std::min(count, _buffered);
    std::vector<float> taken(_buffer.begin() + _head, _buffer.begin() + _head + count);
    _head += count;
    _buffered -= count;
    // Once empty, the next chunk starts at the front again without any copying.
    if (_buffered == 0) _head = 0;
    return taken;
}

void SpeechVadService::_kickDrain()
{
    // The running drain reads _buffered again after each batch, so it picks up the new samples
    // itself; a second one could score frames out of order.
    if (_drainRun.pending()) return;
    spawn(_drainRun.run([this] { return _drain(); }), "vad");
}

QCoro::Task<> SpeechVadService::_drain()
{
    auto alive = _alive;
    auto model = _model;
    while (_buffered >= SileroVad::kFrameSamples) {
        // Taken before the model is awaited, so chunks fed meanwhile queue up behind them. Up to
        // kMaxBatchFrames whole frames go in one model call (one compute-lane job).
        const quint64 utterance = _utterance;
        // 20000 waiting samples hold 39 whole frames: 32 go first, then 7, and the 32 samples left
        // wait for more audio or for endUtterance.
        const int64_t frames = std::min<int64_t>(_buffered / SileroVad::kFrameSamples, kMaxBatchFrames);
        std::vector<float> batch = _consume(frames * SileroVad::kFrameSamples);
        const std::vector<std::optional<double>> probs = co_await model->acceptFrames(std::move(batch));
        if (!*alive) co_return;
        // Frames of an utterance that was restarted meanwhile are dropped.
        if (utterance != _utterance) continue;
        // A frame without a probability counts as silence rather than being skipped, because the
        // segmenter derives sample positions from the number of frames it is given.
        for (const std::optional<double> &p : probs) _emit(_segmenter.accept(p.value_or(0.0)));
    }
}

// With a closed segment [5120, 15360) and an open one [102400, 112640) the answer is [5120,
// 112640).
std::optional<SpeechWindow> SpeechVadService::speechSoFar() const
{
    const std::optional<VadSegment> open = _segmenter.openSegment();
    if (_segments.empty() && !open) return std::nullopt;
    return SpeechWindow{_segments.empty() ? open->startSample : _segments.front().startSample,
                        open ? open->endSample : _segments.back().endSample};
}

void SpeechVadService::_emit(const std::vector<VadSegment> &segments)
{
    _segments.insert(_segments.end(), segments.begin(), segments.end());
}

QCoro::Task<> SpeechVadService::endUtterance()
{
    if (!isReady()) co_return;
    auto alive = _alive;
    auto model = _model;
    const quint64 utterance = _utterance;
    const std::function<QCoro::Task<>()> drain = [this] { return _drain(); };
    try {
        // A drain under way is waited for, then another is run for whole frames it may have left,
        // so the tail is scored after everything before it.
        if (_drainRun.pending()) co_await _drainRun.run(drain);
        if (!*alive) co_return;
        co_await _drainRun.run(drain);
        if (!*alive) co_return;
        // The number is compared again because startUtterance may have run during the awaits; the
        // tail would then belong to the new utterance. The segmenter counts a tail as a full
        // frame: 1124 samples end at 1536.
        if (utterance == _utterance && _buffered > 0 && _buffered < SileroVad::kFrameSamples) {
            const std::vector<float> tail = _consume(_buffered);
            const std::optional<double> p = co_await model->accept(tail);
            if (!*alive) co_return;
            if (utterance == _utterance) _emit(_segmenter.accept(p.value_or(0.0)));
        }
        if (utterance == _utterance) {
            // Flushed after the tail, so a segment still open reaches to the last frame before the
            // window is taken.
            _emit(_segmenter.flush());
            if (_segments.empty()) {
                _speechWindow.reset();
            } else {
                _speechWindow = SpeechWindow{_segments.front().startSample, _segments.back().endSample};
            }
        }
    } catch (...) {
        if (*alive) _scheduleIdle();
        throw;
    }
    _scheduleIdle();
}

void SpeechVadService::_scheduleIdle()
{
    // Starting a running timer begins its 90 s anew.
    _idleTimer.start();
}

void SpeechVadService::dispose()
{
    _idleTimer.stop();
    auto model = _model;
    // The model is passed as a parameter, not captured: the coroutine keeps its parameters, while
    // captures would end with the temporary lambda.
    spawn([](std::shared_ptr<SileroVad> m) -> QCoro::Task<> { co_await m->unload(); }(model), "vad");
}
