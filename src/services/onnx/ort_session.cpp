// SPDX-License-Identifier: MIT
#include "services/onnx/ort_session.h"

#include "services/onnx/model_asset.h"
#include "services/onnx/ort_api.h"
#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>

namespace {
// ONNX Runtime's own usage telemetry (its makers' event database under ~/.cache/Microsoft,
// uploaded when it can) stays off. The environment already logs events while it is created,
// which only ORT_DISABLE_TELEMETRY prevents; it is set here, while the process starts and runs
// one thread, because setenv is unsafe once other threads may read the environment.
[[maybe_unused]] const bool runtimeTelemetryOff = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;

// Opens the library (a command that runs no model never maps its 20 MB) and hands its API to the
// C++ wrapper. Throws std::runtime_error when it cannot be opened.
void openRuntime()
{
    void *library = ::dlopen("libonnxruntime.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("cannot open ONNX Runtime: ") + ::dlerror());
    using GetApiBase = const OrtApiBase *(*)();
    const auto getApiBase = reinterpret_cast<GetApiBase>(::dlsym(library, "OrtGetApiBase"));
    const OrtApi *api = getApiBase ? getApiBase()->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) throw std::runtime_error("ONNX Runtime does not offer API version " + std::to_string(ORT_API_VERSION));
    Ort::InitApi(api);
}
} // namespace

Ort::Env &ortEnvironment()
{
    static Ort::Env env = [] {
        openRuntime();
        Ort::Env created(ORT_LOGGING_LEVEL_WARNING, "velsa");
        created.DisableTelemetryEvents();  // before any session opens
        return created;
    }();
    return env;
}

OrtInferenceSession::OrtInferenceSession(std::unique_ptr<Ort::Session> session, bool profiling)
    : _session(std::move(session)), _profiling(profiling)
{
    Ort::AllocatorWithDefaultOptions allocator;
    for (size_t i = 0; i < _session->GetInputCount(); ++i)
        _inputNames.emplace_back(_session->GetInputNameAllocated(i, allocator).get());
    for (size_t i = 0; i < _session->GetOutputCount(); ++i)
        _outputNames.emplace_back(_session->GetOutputNameAllocated(i, allocator).get());
}

OrtInferenceSession::~OrtInferenceSession()
{
    if (!_profiling) return;
    try {
        Ort::AllocatorWithDefaultOptions allocator;
        const Ort::AllocatedStringPtr file = _session->EndProfilingAllocated(allocator);
        logInfo("⏱️", "models", std::string("operator profile written to ") + file.get());
    } catch (const std::exception &e) {
        logWarning("⚠️", "models", std::string("operator profile not written: ") + e.what());
    }
}

std::shared_ptr<OrtInferenceSession> OrtInferenceSession::open(const QString &modelPath, bool optimizeGraph)
{
    Ort::Env &env = ortEnvironment();  // first: it opens the library
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.DisableCpuMemArena();
    options.SetGraphOptimizationLevel(optimizeGraph ? GraphOptimizationLevel::ORT_ENABLE_ALL : GraphOptimizationLevel::ORT_DISABLE_ALL);
    const QByteArray profile = qgetenv("VELSA_ORT_PROFILE");
    if (!profile.isEmpty()) options.EnableProfiling(profile.constData());
    const std::string path = modelPath.toStdString();
    auto session = std::make_unique<Ort::Session>(env, path.c_str(), options);
    return std::shared_ptr<OrtInferenceSession>(new OrtInferenceSession(std::move(session), !profile.isEmpty()));
}

QCoro::Task<std::shared_ptr<InferenceSession>> OrtInferenceSession::openOnLane(QString assetPath, QString copyPath,
                                                                             bool optimizeGraph)
{
    auto job = [assetPath, copyPath, optimizeGraph]() -> std::shared_ptr<InferenceSession> {
        return open(ensureModelCopy(assetPath, copyPath), optimizeGraph);
    };
    co_return co_await ComputeLane::instance().run(std::move(job));
}

TensorOutputs OrtInferenceSession::runBlocking(const std::vector<TensorInput> &inputs,
                                               const std::vector<std::string> &outputNames) const
{
    // Ort::Value owns its tensor: inputs and outputs are released on every path, errors included.
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<Ort::Value> inputValues;
    std::vector<const char *> inputNames;
    inputValues.reserve(inputs.size());
    for (const TensorInput &in : inputs) {
        int64_t count = 1;
        for (int64_t d : in.shape) count *= d;
        if (count != static_cast<int64_t>(in.values.size()))
            throw std::invalid_argument("tensor " + in.name + ": shape does not match its values");
        // The run only reads the buffer; CreateTensor wants a non-const pointer.
        inputValues.push_back(Ort::Value::CreateTensor<float>(memory, const_cast<float *>(in.values.data()),
                                                              in.values.size(), in.shape.data(), in.shape.size()));
        inputNames.push_back(in.name.c_str());
    }
    std::vector<const char *> wanted;
    for (const std::string &name : outputNames)
        if (std::find(_outputNames.begin(), _outputNames.end(), name) != _outputNames.end())
            wanted.push_back(name.c_str());
    TensorOutputs result;
    if (wanted.empty()) return result;

    std::vector<Ort::Value> outputs = _session->Run(Ort::RunOptions{nullptr}, inputNames.data(), inputValues.data(),
                                                    inputValues.size(), wanted.data(), wanted.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        Ort::Value &value = outputs[i];
        if (!value.IsTensor()) throw std::runtime_error(std::string("output is not a tensor: ") + wanted[i]);
        const auto info = value.GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            throw std::runtime_error(std::string("output is not float32: ") + wanted[i]);
        TensorOutput out;
        out.shape = info.GetShape();
        const float *data = value.GetTensorData<float>();
        out.values.assign(data, data + info.GetElementCount());
        result.emplace(wanted[i], std::move(out));
    }
    return result;
}

QCoro::Task<TensorOutputs> OrtInferenceSession::run(std::vector<TensorInput> inputs, std::vector<std::string> outputNames)
{
    // The job holds the session, so an unload during the run closes it only afterwards.
    auto job = [self = shared_from_this(), inputs = std::move(inputs), outputNames = std::move(outputNames)]() {
        return self->runBlocking(inputs, outputNames);
    };
    co_return co_await ComputeLane::instance().run(std::move(job));
}
