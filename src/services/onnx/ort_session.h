// SPDX-License-Identifier: MIT
// ONNX Runtime behind `InferenceSession`: one process-wide environment, sessions with one
// intra-op thread and the memory arena off, every run on the compute lane.
// VELSA_ORT_PROFILE=PREFIX (diagnostics) turns on ONNX Runtime's per-operator profiling: each
// session writes PREFIX_<date>_<time>.json when it closes (bench/ort_profile.py sums it up).
#pragma once

#include "services/onnx/inference_session.h"

#include <QString>

#include <memory>

namespace Ort {
struct Env;
struct Session;
} // namespace Ort

class OrtInferenceSession final : public InferenceSession, public std::enable_shared_from_this<OrtInferenceSession>
{
public:
    // Creates the session from a model file, its graph rewritten by ONNX Runtime's optimisations
    // or as it is (ModelAsset::optimizeGraph). Blocking (tens of ms): call it on the compute
    // lane, or use `openOnLane`. Throws Ort::Exception / std::runtime_error on failure.
    static std::shared_ptr<OrtInferenceSession> open(const QString &modelPath, bool optimizeGraph = true);
    // Copies the asset (`ensureModelCopy`) and opens the session, both on the compute lane.
    static QCoro::Task<std::shared_ptr<InferenceSession>> openOnLane(QString assetPath, QString copyPath,
                                                                     bool optimizeGraph = true);

    ~OrtInferenceSession() override;

    QCoro::Task<TensorOutputs> run(std::vector<TensorInput> inputs,
                                   std::vector<std::string> outputNames) override;
    // The same run, on the calling thread (benchmarks, the lane itself).
    bool canRunBlocking() const override { return true; }
    TensorOutputs runBlocking(const std::vector<TensorInput> &inputs,
                              const std::vector<std::string> &outputNames) const override;

    const std::vector<std::string> &inputNames() const { return _inputNames; }
    const std::vector<std::string> &outputNames() const { return _outputNames; }

private:
    OrtInferenceSession(std::unique_ptr<Ort::Session> session, bool profiling);

    std::unique_ptr<Ort::Session> _session;
    std::vector<std::string> _inputNames;
    std::vector<std::string> _outputNames;
    bool _profiling = false;
};

// The one ONNX Runtime environment of the process (created on first use, thread-safe), after
// the library is opened (services/onnx/ort_api.h). Throws when the library cannot be opened; a
// later call tries again.
Ort::Env &ortEnvironment();
