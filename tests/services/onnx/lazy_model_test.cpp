// SPDX-License-Identifier: MIT
#include "services/onnx/lazy_model.h"

#include "services/onnx/fake_session.h"
#include "services/onnx/ort_session.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {
// An opener held until released, to overlap callers with the pending open.
struct HeldOpener {
    // Shared pointers, because the opener's lambda takes copies: the test and the model's opener
    // still see the same gate, counter and failure switch.
    std::shared_ptr<Waiters> gate = std::make_shared<Waiters>();
    std::shared_ptr<int> opens = std::make_shared<int>(0);
    std::shared_ptr<bool> fail = std::make_shared<bool>(false);

    LazyModel::Opener opener()
    {
        return [gate = gate, opens = opens, fail = fail]() -> QCoro::Task<std::shared_ptr<InferenceSession>> {
            // Counted before the wait, so an open that is still pending or later fails is
            // included.
            ++*opens;
            co_await gate->wait();
            // Read after the gate opens and through the pointer, so a test can change the outcome
            // between two attempts.
            if (*fail) throw std::runtime_error("cannot open");
            co_return std::make_shared<FakeSession>([](const auto &, int) { return TensorOutputs{}; });
        };
    }
};

TEST(LazyModel, Session_ConcurrentFirstCallers_ShareOneOpen)
{
    HeldOpener held;
    LazyModel model(held.opener());
    auto first = model.session();
    auto second = model.session();
    // Both calls are made before the gate opens, so the second one meets an open that is still
    // pending.
    held.gate->wakeAll();
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(*held.opens, 1);
    EXPECT_TRUE(model.isOpen());
    // The gate is not woken again, so this call can finish only with the session that is already
    // open.
    EXPECT_EQ(runTask(model.session()), a);
}

TEST(LazyModel, Session_OpenFails_ErrorReachesEveryCallerAndNextCallRetries)
{
    HeldOpener held;
    *held.fail = true;
    LazyModel model(held.opener());
    auto first = model.session();
    auto second = model.session();
    held.gate->wakeAll();
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_THROW(runTask(std::move(second)), std::runtime_error);
    EXPECT_FALSE(model.isOpen());

    *held.fail = false;
    auto third = model.session();
    held.gate->wakeAll();
    EXPECT_NE(runTask(std::move(third)), nullptr);
    // One open for the two callers that failed together, plus one for the retry.
    EXPECT_EQ(*held.opens, 2);
}

TEST(LazyModel, Unload_DuringPendingOpen_WaitsAndDropsTheLateSession)
{
    HeldOpener held;
    LazyModel model(held.opener());
    auto caller = model.session();
    auto unload = model.unload();
    held.gate->wakeAll();
    runTask(std::move(unload));
    // The caller that was waiting still gets its session, but the model stays unloaded.
    EXPECT_NE(runTask(std::move(caller)), nullptr);
    EXPECT_FALSE(model.isOpen());
}

TEST(LazyModel, Unload_DuringARun_RunFinishesOnTheClosedSession)
{
    TempAppDirs dirs;
    LazyModel model(ModelAsset{ModelAsset::shippedPath("arvomini.onnx"), "arvomini.onnx"});
    auto session = runTask(model.session());
    // Watches the session's lifetime without prolonging it.
    std::weak_ptr<InferenceSession> weak = session;
    std::vector<TensorInput> inputs(1);
    inputs[0] = {"audio", {1, 32000}, std::vector<float>(32000, 0.01f)};
    auto run = session->run(std::move(inputs), {"adv"});
    // The run has started; now the test's reference goes, then the model's. The run must still
    // deliver its three values, and once it is done nothing may keep the session alive.
    session.reset();
    runTask(model.unload());
    const TensorOutputs out = runTask(std::move(run));
    EXPECT_EQ(out.at("adv").values.size(), 3u);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(QFile::exists(dirs.appSupport() + "/arvomini.onnx"));
}
} // namespace
