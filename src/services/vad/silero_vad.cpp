// SPDX-License-Identifier: MIT
#include "services/vad/silero_vad.h"

#include "utils/compute_lane.h"
#include "utils/log.h"
#include "utils/paths.h"

#include <algorithm>

namespace {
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
    static const std::shared_ptr<SileroVad> vad = std::make_shared<SileroVad>();
    return vad;
}

SileroVad::SileroVad(ModelAsset asset) : _asset(asset), _model(asset) {}

SileroVad::SileroVad(LazyModel::Opener opener) : _model(std::move(opener)) {}

QCoro::Task<bool> SileroVad::warmUp()
{
    if (_failed) co_return false;
    try {
        co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logLine("❌", "vad", std::string("model failed to open: ") + e.what());
        co_return false;
    }
    resetState();
    co_return true;
}

QCoro::Task<std::optional<double>> SileroVad::accept(std::span<const float> frame)
{
    if (_failed) co_return std::nullopt;
    // Copied before the first suspension: the caller's buffer may change meanwhile.
    std::vector<float> x(kFrameSamples, 0.0f);
    std::copy_n(frame.begin(), std::min<size_t>(frame.size(), kFrameSamples), x.begin());

    std::shared_ptr<InferenceSession> session;
    try {
        session = co_await _ensureSession();
    } catch (const std::exception &e) {
        _failed = true;
        logLine("❌", "vad", std::string("model failed to open: ") + e.what());
        co_return std::nullopt;
    }
    const quint64 epoch = _stateEpoch;
    std::vector<TensorInput> inputs = frameInputs(std::move(x), _h, _c);
    TensorOutputs outputs;
    try {
        outputs = co_await session->run(std::move(inputs), outputNames());
    } catch (const std::exception &e) {
        logLine("⚠️", "vad", std::string("frame inference failed: ") + e.what());
        co_return std::nullopt;
    }
    if (epoch == _stateEpoch) {
        copyState(outputs, "new_h", _h);
        copyState(outputs, "new_c", _c);
    }
    auto prob = outputs.find("prob");
    if (prob == outputs.end() || prob->second.values.empty()) co_return std::nullopt;
    co_return static_cast<double>(prob->second.values.front());
}

void SileroVad::resetState()
{
    _h.fill(0.0f);
    _c.fill(0.0f);
    ++_stateEpoch;
}

QCoro::Task<> SileroVad::unload()
{
    co_await _model.unload();
}

QCoro::Task<QString> SileroVad::ensureModelFile()
{
    const QString copyPath = AppPaths::appSupportFile(_asset.copyName);
    const QString assetPath = _asset.assetPath;
    auto job = [assetPath, copyPath]() { return ensureModelCopy(assetPath, copyPath); };
    co_return co_await ComputeLane::instance().run(std::move(job));
}
