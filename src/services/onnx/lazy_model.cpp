// SPDX-License-Identifier: MIT
#include "services/onnx/lazy_model.h"

#include "services/onnx/ort_session.h"
#include "utils/files/paths.h"

LazyModel::LazyModel(ModelAsset asset)
    : LazyModel(Opener([asset]() {
          // Paths are resolved on the loop; the copy and the session creation run on the lane.
          return OrtInferenceSession::openOnLane(asset.assetPath, AppPaths::appSupportFile(asset.copyName), asset.optimizeGraph);
      }))
{
}

LazyModel::LazyModel(Opener opener) : _opener(std::move(opener)) {}

LazyModel::~LazyModel()
{
    *_alive = false;
}

QCoro::Task<std::shared_ptr<InferenceSession>> LazyModel::session()
{
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    if (_session) co_return std::shared_ptr<InferenceSession>(_session);
    std::function<QCoro::Task<std::shared_ptr<InferenceSession>>()> open =
        [this, alive = _alive, generation = _generation]() -> QCoro::Task<std::shared_ptr<InferenceSession>> {
        auto opener = _opener;  // the model may go away while the open is awaited
        std::shared_ptr<InferenceSession> opened = co_await opener();
        if (*alive && generation == _generation) _session = opened;
        co_return opened;
    };
    co_return co_await _pending.run(std::move(open));
}

QCoro::Task<> LazyModel::unload()
{
    ++_generation;
    std::shared_ptr<InferenceSession> session = std::exchange(_session, nullptr);
    if (_pending.pending()) {
        // Joining before reset: the task is eager and parks itself on the pending run.
        std::function<QCoro::Task<std::shared_ptr<InferenceSession>>()> none = []() -> QCoro::Task<std::shared_ptr<InferenceSession>> {
            co_return std::shared_ptr<InferenceSession>();
        };
        auto join = _pending.run(std::move(none));
        _pending.reset();
        try {
            co_await std::move(join);
        } catch (...) {
            // A failed open leaves nothing to close.
        }
    }
    session.reset();
}
