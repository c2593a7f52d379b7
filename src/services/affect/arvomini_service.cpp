// SPDX-License-Identifier: MIT
#include "services/affect/arvomini_service.h"

#include "services/patterns/stats/sample_stats.h"
#include "utils/diagnostics/log.h"

#include "utils/async/compute_lane.h"
#include "utils/lifetime/service_instance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {
// The model's input list.
std::vector<TensorInput> audioInput(std::vector<float> samples)
{
    // Taken before the samples are moved into the tensor: a moved-from vector no longer tells the
    // length, and the shape {1, n} has to match the data.
    const auto n = static_cast<int64_t>(samples.size());
    std::vector<TensorInput> inputs;
    inputs.push_back({"audio", {1, n}, std::move(samples)});
    return inputs;
}

std::vector<std::string> advOutput()
{
    return {"adv"};
}

// The first three values of "adv", clamped to 0..1; none when missing, short or not finite.
std::optional<AvResult> readAdv(const TensorOutputs &outputs)
{
    auto adv = outputs.find("adv");
    if (adv == outputs.end()) return std::nullopt;
    const std::vector<float> &v = adv->second.values;
    // Must come before v[0] to v[2] are read below. Extra values are ignored.
    if (v.size() < 3) {
        logWarning("⚠️", "affect", "model output \"adv\" has fewer than three values");
        return std::nullopt;
    }
    // NaN would pass a clamp unchanged; it is no estimate.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        logWarning("⚠️", "affect", "model output \"adv\" is not finite");
        return std::nullopt;
    }
    // Finite values slightly outside the range are pulled in, not refused: 1.03 becomes 1.0 and
    // -0.02 becomes 0.0.
    auto unit = [](float x) { return std::clamp(static_cast<double>(x), 0.0, 1.0); };
    return AvResult(unit(v[0]), unit(v[1]), unit(v[2]));
}
} // namespace

ModelAsset ArvominiService::defaultAsset()
{
    // Run once a clip and once a window: opened as it is, not rewritten.
    return ModelAsset{ModelAsset::shippedPath(QStringLiteral("arvomini.onnx")), QStringLiteral("arvomini.onnx"), false};
}

const std::shared_ptr<ArvominiService> &ArvominiService::instance()
{
    return ServiceInstance<ArvominiService>::shared([] { return std::make_shared<ArvominiService>(); });
}

ArvominiService::ArvominiService(ModelAsset asset) : _model(asset) {}

ArvominiService::ArvominiService(LazyModel::Opener opener) : _model(std::move(opener)) {}

QCoro::Task<> ArvominiService::warmUp()
{
    // `_failed` is a latch shared with `_analyzeOwned`: whichever of the two meets the failed open
    // first sets it, and no later call tries to open the model again. The exception stops here, so
    // a caller that warms up early needs no handler.
    if (_failed) co_return;
    try {
        co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logCritical("❌", "affect", std::string("model failed to open: ") + e.what());
    }
}

QCoro::Task<std::optional<AvResult>> ArvominiService::analyze(std::span<const float> samples)
{
    if (_failed || samples.size() < static_cast<size_t>(kMinSamples)) co_return std::nullopt;
    // Copied before the first suspension, so the caller's buffer is not read off the loop.
    std::vector<float> owned(samples.begin(), samples.end());
    // Audio that fits one run goes straight to the model with the copy already made. Longer audio
    // takes the chunk loop in `_estimate`, with confidence off so that no windows are cut.
    // `_estimate` calls back into this method for its own windows, and at the default chunk length
    // a window of 80000 samples takes the direct path.
    if (chunkBounds(static_cast<std::int64_t>(owned.size()), _chunkSamples).size() == 1)
        co_return co_await _analyzeOwned(std::move(owned));
    co_return co_await _estimate(SampleSource::owning(std::move(owned)), false);
}

QCoro::Task<std::optional<AvResult>> ArvominiService::_analyzeOwned(std::vector<float> samples)
{
    // Held in this frame for the whole run, so the session object outlives the await even if the
    // model lets go of its own reference meanwhile.
    std::shared_ptr<InferenceSession> session;
    try {
        session = co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logCritical("❌", "affect", std::string("model failed to open: ") + e.what());
        co_return std::nullopt;
    }
    std::vector<TensorInput> inputs = audioInput(std::move(samples));
    TensorOutputs outputs;
    try {
        outputs = co_await session->run(std::move(inputs), advOutput());
    } catch (const std::exception &e) {
        // Unlike a failed open, a failed run leaves `_failed` unset: this estimate is none, but
        // the next call tries the model again.
        logWarning("⚠️", "affect", std::string("inference failed: ") + e.what());
        co_return std::nullopt;
    }
    co_return readAdv(outputs);
}

QCoro::Task<std::optional<AvResult>> ArvominiService::analyzeClip(std::span<const float> samples)
{
    // The caller's span must stay valid while this runs (chunks and windows are cut between awaits).
    co_return co_await _estimate(SampleSource::view(samples), true);
}

QCoro::Task<std::optional<AvResult>> ArvominiService::analyzeClip(SampleSource input)
{
    co_return co_await _estimate(std::move(input), true);
}

QCoro::Task<std::optional<AvResult>> ArvominiService::_estimate(SampleSource input, bool withConfidence)
{
    if (_failed || input.size < kMinSamples) co_return std::nullopt;
    const auto bounds = chunkBounds(input.size, _chunkSamples);
    struct Piece {
        std::vector<float> samples;
        std::vector<float> kept;  // the first chunk again, for its windows
        std::int64_t speechFrames = 0;
    };
    std::optional<AvResult> first;
    std::optional<double> confidence;
    // Sums in the order arousal, dominance, valence. Both weightings are built side by side,
    // because whether any chunk holds speech is known only after the last one.
    std::array<double, 3> bySpeech{}, byLength{};
    double speechTotal = 0.0, lengthTotal = 0.0;
    for (size_t i = 0; i < bounds.size(); ++i) {
        const bool windowed = withConfidence && i == 0;
        // The copy kept for the windows is made here too: a chunk is minutes of audio.
        auto read = [input, range = bounds[i], weigh = bounds.size() > 1, windowed] {
            Piece piece;
            piece.samples = input.read(range.first, range.second);
            // Speech is counted only when there are several chunks to weigh against each other; a
            // single chunk is returned as it is. `kept` is a second copy because `samples` is
            // moved into the model run before the windows are cut.
            if (weigh) piece.speechFrames = audibleFrameCount(piece.samples);
            if (windowed) piece.kept = piece.samples;
            return piece;
        };
        Piece piece = co_await ComputeLane::instance().run(std::move(read));
        // A read can give too little for the model. With one chunk that means no estimate; with
        // several the short one is left out of the mean. If the first chunk is skipped this way,
        // the confidence stays none, since windows come from that chunk alone.
        if (piece.samples.size() < static_cast<size_t>(kMinSamples)) {
            if (bounds.size() == 1) co_return std::nullopt;
            continue;
        }
        const auto length = static_cast<double>(piece.samples.size());
        const auto speech = static_cast<double>(piece.speechFrames);
        const std::optional<AvResult> estimate = co_await _analyzeOwned(std::move(piece.samples));
        // One failed chunk ends the whole estimate; a mean over the remaining chunks would pass
        // for the level of the full recording.
        if (!estimate) co_return std::nullopt;
        if (windowed) {
            const std::span<const float> samples = piece.kept;
            const size_t n = samples.size();
            std::vector<double> valences;
            // With n = 100000 the windows are 0 to 80000 and 40000 to 100000, and the loop ends
            // because the second reaches n. With n = 80000 there is one window and so no
            // confidence. The first condition keeps a short last window at kMinSamples or more;
            // the cap counts answers, so a window that gave none does not use up a place.
            for (size_t offset = 0; offset + kMinSamples <= n && valences.size() < kMaxWindows; offset += kHopSamples) {
                const size_t end = std::min(offset + kWindowSamples, n);
                const std::optional<AvResult> window = co_await analyze(samples.subspan(offset, end - offset));
                if (window) valences.push_back(window->valence());
                if (end == n) break;
            }
            confidence = valenceConfidence(valences);
        }
        // Doubles as the mark that at least one chunk counted.
        if (!first) first = estimate;
        const std::array<double, 3> values{estimate->arousal(), estimate->dominance(), estimate->valence()};
        for (size_t k = 0; k < 3; ++k) {
            bySpeech[k] += speech * values[k];
            byLength[k] += length * values[k];
        }
        speechTotal += speech;
        lengthTotal += length;
    }
    // Also guards the division below: once a chunk has counted, `lengthTotal` is at least
    // kMinSamples.
    if (!first) co_return std::nullopt;
    if (bounds.size() == 1) co_return AvResult(first->arousal(), first->dominance(), first->valence(), confidence);
    // Two chunks with 300 and 100 speech frames and valences 0.8 and 0.4 give (240 + 40) / 400 =
    // 0.7. A silent chunk weighs nothing as long as another one has speech.
    const std::array<double, 3> &sums = speechTotal > 0.0 ? bySpeech : byLength;
    const double total = speechTotal > 0.0 ? speechTotal : lengthTotal;
    co_return AvResult(sums[0] / total, sums[1] / total, sums[2] / total, confidence);
}

std::optional<double> valenceConfidence(std::span<const double> valences)
{
    // Valences 0.4 and 0.6 have a sample deviation of about 0.141, so the confidence is 1 - 0.141
    // / 0.25, about 0.43. A deviation of 0.25 or more gives 0.
    const std::optional<double> sd = sampleStdDev(valences);
    if (!sd) return std::nullopt;
    return std::clamp(1.0 - *sd / ArvominiService::kValenceSdScale, 0.0, 1.0);
}

QCoro::Task<> ArvominiService::unload()
{
    // `_failed` is not touched, so unloading does not give a failed service another try.
    co_await _model.unload();
}
