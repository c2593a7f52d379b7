// SPDX-License-Identifier: MIT
// One opened model: named float32 tensors in, named float32 tensors out. The ONNX Runtime
// implementation runs on the compute lane; tests use fakes. A session is immutable once open,
// so one may be shared by concurrent runs and outlive the service that opened it.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct TensorInput {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> values;  // row-major, product(shape) values
};

struct TensorOutput {
    std::vector<int64_t> shape;
    std::vector<float> values;  // flattened
};

// Outputs by name; holds only the requested outputs the model actually has.
using TensorOutputs = std::map<std::string, TensorOutput>;

class InferenceSession
{
public:
    virtual ~InferenceSession() = default;

    // Runs the model once. Inputs are moved in, so nothing the caller keeps is read off the
    // loop. `outputNames` the model does not declare are left out of the result. Throws on a
    // bad input or a failed run; the result (or error) arrives back on the event loop.
    virtual QCoro::Task<TensorOutputs> run(std::vector<TensorInput> inputs,
                                           std::vector<std::string> outputNames) = 0;

    // Whether `runBlocking` works: a job already on the compute lane may then chain several runs
    // (frame after frame) without a round trip to the loop for each.
    virtual bool canRunBlocking() const { return false; }
    // The same run on the calling thread (the compute lane). Throws std::logic_error where
    // canRunBlocking() is false.
    virtual TensorOutputs runBlocking(const std::vector<TensorInput> &,
                                      const std::vector<std::string> &) const
    {
        throw std::logic_error("this session runs only asynchronously");
    }
};
