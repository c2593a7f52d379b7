// SPDX-License-Identifier: MIT
// A scripted model session for service tests: records every run's inputs, answers through a
// callback, and can hold each run until the test releases it (to test overlap and ordering).
#pragma once

#include "services/onnx/inference_session.h"
#include "utils/async/async.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class FakeSession final : public InferenceSession
{
public:
    using Answer = std::function<TensorOutputs(const std::vector<TensorInput> &inputs, int call)>;

    explicit FakeSession(Answer answer) : _answer(std::move(answer)) {}

    QCoro::Task<TensorOutputs> run(std::vector<TensorInput> inputs, std::vector<std::string>) override
    {
        ++running;
        maxRunning = std::max(maxRunning, running);
        const int call = static_cast<int>(calls.size());
        calls.push_back(inputs);
        if (hold) co_await gate.wait();
        --running;
        co_return _answer(calls.back(), call);
    }

    // Releases held runs until none is waiting (each release may start the next run).
    void releaseAll()
    {
        while (!gate.empty()) gate.wakeAll();
    }

    bool hold = false;
    Waiters gate;
    int running = 0;
    int maxRunning = 0;
    std::vector<std::vector<TensorInput>> calls;

private:
    Answer _answer;
};

// An opener that hands out one fake and counts how often it was asked.
struct FakeOpener {
    std::shared_ptr<FakeSession> session;
    std::shared_ptr<int> opens = std::make_shared<int>(0);
    bool fail = false;

    auto opener()
    {
        return [s = session, opens = opens, fail = fail]() -> QCoro::Task<std::shared_ptr<InferenceSession>> {
            ++*opens;
            if (fail) throw std::runtime_error("model asset missing or unreadable: test");
            co_return std::shared_ptr<InferenceSession>(s);  // a copy: co_return moves from lvalues
        };
    }
};
