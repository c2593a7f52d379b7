// SPDX-License-Identifier: MIT
#include "services/affect/arvomini_service.h"

#include "services/patterns/stats/sample_stats.h"
#include "utils/log.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
// The model's input list.
std::vector<TensorInput> audioInput(std::vector<float> samples)
{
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
    if (v.size() < 3) {
        logLine("⚠️", "affect", "model output \"adv\" has fewer than three values");
        return std::nullopt;
    }
    // NaN would pass a clamp unchanged; it is no estimate.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        logLine("⚠️", "affect", "model output \"adv\" is not finite");
        return std::nullopt;
    }
    auto unit = [](float x) { return std::clamp(static_cast<double>(x), 0.0, 1.0); };
    return AvResult(unit(v[0]), unit(v[1]), unit(v[2]));
}
} // namespace

ModelAsset ArvominiService::defaultAsset()
{
    return ModelAsset{ModelAsset::shippedPath(QStringLiteral("arvomini.onnx")), QStringLiteral("arvomini.onnx")};
}

const std::shared_ptr<ArvominiService> &ArvominiService::instance()
{
    static const std::shared_ptr<ArvominiService> service = std::make_shared<ArvominiService>();
    return service;
}

ArvominiService::ArvominiService(ModelAsset asset) : _model(asset) {}

ArvominiService::ArvominiService(LazyModel::Opener opener) : _model(std::move(opener)) {}

QCoro::Task<> ArvominiService::warmUp()
{
    if (_failed) co_return;
    try {
        co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logLine("❌", "affect", std::string("model failed to open: ") + e.what());
    }
}

QCoro::Task<std::optional<AvResult>> ArvominiService::analyze(std::span<const float> samples)
{
    if (_failed || samples.size() < static_cast<size_t>(kMinSamples)) co_return std::nullopt;
    // Copied before the first suspension, so the caller's buffer is not read off the loop.
    co_return co_await _analyzeOwned(std::vector<float>(samples.begin(), samples.end()));
}

QCoro::Task<std::optional<AvResult>> ArvominiService::_analyzeOwned(std::vector<float> samples)
{
    std::shared_ptr<InferenceSession> session;
    try {
        session = co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logLine("❌", "affect", std::string("model failed to open: ") + e.what());
        co_return std::nullopt;
    }
    std::vector<TensorInput> inputs = audioInput(std::move(samples));
    TensorOutputs outputs;
    try {
        outputs = co_await session->run(std::move(inputs), advOutput());
    } catch (const std::exception &e) {
        logLine("⚠️", "affect", std::string("inference failed: ") + e.what());
        co_return std::nullopt;
    }
    co_return readAdv(outputs);
}

QCoro::Task<std::optional<AvResult>> ArvominiService::analyzeClip(std::span<const float> samples)
{
    const size_t n = samples.size();
    if (n < static_cast<size_t>(kMinSamples)) co_return std::nullopt;
    // The caller's span must stay valid while this runs (windows are cut between awaits).
    const std::optional<AvResult> whole = co_await analyze(samples);
    if (!whole) co_return std::nullopt;

    std::vector<double> valences;
    for (size_t offset = 0; offset + kMinSamples <= n && valences.size() < kMaxWindows; offset += kHopSamples) {
        const size_t end = std::min(offset + kWindowSamples, n);
        const std::optional<AvResult> window = co_await analyze(samples.subspan(offset, end - offset));
        if (window) valences.push_back(window->valence());
        if (end == n) break;
    }
    co_return AvResult(whole->arousal(), whole->dominance(), whole->valence(), valenceConfidence(valences));
}

std::optional<double> valenceConfidence(std::span<const double> valences)
{
    const std::optional<double> sd = sampleStdDev(valences);
    if (!sd) return std::nullopt;
    return std::clamp(1.0 - *sd / ArvominiService::kValenceSdScale, 0.0, 1.0);
}

QCoro::Task<> ArvominiService::unload()
{
    co_await _model.unload();
}
