// SPDX-License-Identifier: MIT
#include "services/vad/silero_vad.h"

#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

#include <algorithm>

namespace {
// Carries one recurrent output over into the stored state. An output that is missing leaves the
// state as it was, a shorter one replaces just the front values, and a longer one is cut at 128,
// so the array is never overrun.
void copyState(const TensorOutputs &outputs, const char *name, std::array<float, SileroVad::kStateValues> &state)
{
    auto it = outputs.find(name);
    if (it == outputs.end()) return;
    const auto &values = it->second.values;
    std::copy_n(values.begin(), std::min<size_t>(values.size(), state.size()), state.begin());
}
// The model's input list for one frame and the carried state.
std::vector<TensorInput> frameInputs(std::vector<float> x, const std::array<float, SileroVad::kStateValues> &h,
                                     const std::array<float, SileroVad::kStateValues> &c)
{
    // The order x, h, c matters: acceptFrames refills these inputs by index 0, 1 and 2.
    std::vector<TensorInput> inputs;
    inputs.push_back({"x", {1, SileroVad::kFrameSamples}, std::move(x)});
    inputs.push_back({"h", {2, 1, 64}, std::vector<float>(h.begin(), h.end())});
    inputs.push_back({"c", {2, 1, 64}, std::vector<float>(c.begin(), c.end())});
    return inputs;
}

std::vector<std::string> outputNames()
{
    return {"prob", "new_h", "new_c"};
}
} // namespace

ModelAsset SileroVad::defaultAsset()
{
    return ModelAsset{ModelAsset::shippedPath(QStringLiteral("silero_vad.onnx")), QStringLiteral("silero_vad.onnx")};
}

const std::shared_ptr<SileroVad> &SileroVad::instance()
{
    return ServiceInstance<SileroVad>::shared([] { return std::make_shared<SileroVad>(); });
}

SileroVad::SileroVad(ModelAsset asset) : _model(std::move(asset)) {}

SileroVad::SileroVad(LazyModel::Opener opener) : _model(std::move(opener)) {}

// Turns a throwing open into a null session and sets _failed. The callers test _failed before they
// come here, so a later call does not try the open again.
QCoro::Task<std::shared_ptr<InferenceSession>> SileroVad::_sessionOrFail()
{
    try {
        co_return co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logCritical("❌", "vad", std::string("model failed to open: ") + e.what());
        co_return std::shared_ptr<InferenceSession>();
    }
}

QCoro::Task<bool> SileroVad::warmUp()
{
    if (_failed || !co_await _sessionOrFail()) co_return false;
    // Zeroed after the open, which also bumps the epoch, so a run begun earlier cannot write its
    // state over the fresh one.
    resetState();
    co_return true;
}

QCoro::Task<std::optional<double>> SileroVad::accept(std::span<const float> frame)
{
    if (_failed) co_return std::nullopt;
    // Copied before the first suspension: the caller's buffer may change meanwhile.
    std::vector<float> x(kFrameSamples, 0.0f);
    // A frame of 300 samples leaves 212 zeros at the end; one of 600 loses its last 88.
    std::copy_n(frame.begin(), std::min<size_t>(frame.size(), kFrameSamples), x.begin());

    const std::shared_ptr<InferenceSession> session = co_await _sessionOrFail();
    if (!session) co_return std::nullopt;
    // Read after the open and with no suspension before _h and _c are copied, so the epoch belongs
    // to exactly the state that goes into the run.
    const quint64 epoch = _stateEpoch;
    std::vector<TensorInput> inputs = frameInputs(std::move(x), _h, _c);
    TensorOutputs outputs;
    try {
        outputs = co_await session->run(std::move(inputs), outputNames());
    } catch (const std::exception &e) {
        // Unlike a failed open this does not set _failed: the next frame is tried again with the
        // state kept from the last good one.
        logWarning("⚠️", "vad", std::string("frame inference failed: ") + e.what());
        co_return std::nullopt;
    }
    // After a reset during the run the probability is still returned, but the old state is
    // dropped.
    if (epoch == _stateEpoch) {
        copyState(outputs, "new_h", _h);
        copyState(outputs, "new_c", _c);
    }
    auto prob = outputs.find("prob");
    if (prob == outputs.end() || prob->second.values.empty()) co_return std::nullopt;
    co_return static_cast<double>(prob->second.values.front());
}

QCoro::Task<std::vector<std::optional<double>>> SileroVad::acceptFrames(std::vector<float> samples)
{
    // Rounds up so that a partial last frame counts: 1000 samples give 1511 / 512 = 2 frames, 1024
    // also give 2, and none give 0.
    const size_t count = (samples.size() + kFrameSamples - 1) / kFrameSamples;
    // Failures still answer with one empty entry per frame, so entry i belongs to frame i in every
    // outcome.
    if (_failed || count == 0) co_return std::vector<std::optional<double>>(count);
    const std::shared_ptr<InferenceSession> session = co_await _sessionOrFail();
    if (!session) co_return std::vector<std::optional<double>>(count);
    const std::span<const float> all(samples);
    if (!session->canRunBlocking()) {
        std::vector<std::optional<double>> probs;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = i * kFrameSamples;
            // The spans point into the samples parameter, which lives in the coroutine frame and
            // so outlasts each await. For 1000 samples the second span holds 488, and accept pads
            // it.
            probs.push_back(co_await accept(all.subspan(at, std::min<size_t>(kFrameSamples, samples.size() - at))));
        }
        co_return probs;
    }

    struct Batch {
        std::vector<std::optional<double>> probs;
        std::vector<std::string> errors;
        std::array<float, kStateValues> h, c;
    };
    // Epoch and state are taken together before the suspension. The job gets copies of h and c and
    // its own hold on the session, so it touches no member of this object while it runs off the
    // loop.
    const quint64 epoch = _stateEpoch;
    auto job = [session, samples = std::move(samples), count, h = _h, c = _c]() {
        Batch batch{{}, {}, h, c};
        batch.probs.reserve(count);
        // One set of input buffers for every frame.
        std::vector<TensorInput> inputs = frameInputs(std::vector<float>(kFrameSamples, 0.0f), batch.h, batch.c);
        const std::vector<std::string> names = outputNames();
        for (size_t i = 0; i < count; ++i) {
            const size_t at = i * kFrameSamples;
            const size_t n = std::min<size_t>(kFrameSamples, samples.size() - at);
            std::vector<float> &x = inputs[0].values;
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, x.begin());
            // The buffer still holds the previous frame, so the rest must be zeroed: with 488
            // samples left, the last 24 values would otherwise be old audio.
            std::fill(x.begin() + static_cast<std::ptrdiff_t>(n), x.end(), 0.0f);
            std::copy(batch.h.begin(), batch.h.end(), inputs[1].values.begin());
            std::copy(batch.c.begin(), batch.c.end(), inputs[2].values.begin());
            TensorOutputs outputs;
            try {
                outputs = session->runBlocking(inputs, names);
            } catch (const std::exception &e) {
                batch.errors.emplace_back(e.what());  // logged on the loop; the state stays
                // An empty entry keeps the later probabilities in line with their frames; the next
                // frame runs with the state from before the failed one.
                batch.probs.emplace_back();
                continue;
            }
            copyState(outputs, "new_h", batch.h);
            copyState(outputs, "new_c", batch.c);
            auto prob = outputs.find("prob");
            batch.probs.push_back(prob == outputs.end() || prob->second.values.empty()
                                      ? std::nullopt
                                      : std::optional<double>(prob->second.values.front()));
        }
        return batch;
    };
    Batch batch = co_await ComputeLane::instance().run(std::move(job));
    for (const std::string &error : batch.errors) logWarning("⚠️", "vad", "frame inference failed: " + error);
    // The state is written back once for the whole batch, and not at all if resetState ran
    // meanwhile. The probabilities are returned either way, so a caller that restarts must drop
    // them itself.
    if (epoch == _stateEpoch) {
        _h = batch.h;
        _c = batch.c;
    }
    // A member of a local is not moved implicitly on return; without the move the vector would be
    // copied.
    co_return std::move(batch.probs);
}

void SileroVad::resetState()
{
    _h.fill(0.0f);
    _c.fill(0.0f);
    ++_stateEpoch;
}

QCoro::Task<> SileroVad::unload()
{
    // Only the session is given up: h, c, the epoch and the failed mark stay as they are.
    co_await _model.unload();
}

