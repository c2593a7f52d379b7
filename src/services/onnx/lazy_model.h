// SPDX-License-Identifier: MIT
// A model session opened on first use. Concurrent first callers share one pending open; the
// open session is kept until `unload`. What a failed open means (retry, or failed for good)
// is the owning service's decision. Loop-affine: call from the event-loop thread only.
#pragma once

#include "services/onnx/inference_session.h"
#include "services/onnx/model_asset.h"
#include "utils/async/async.h"

#include <functional>
#include <memory>

class LazyModel
{
public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<InferenceSession>>()>;

    // Opens `asset` through ONNX Runtime (copy, then session, on the compute lane).
    explicit LazyModel(ModelAsset asset);
    // Opens through any opener (tests pass fakes).
    explicit LazyModel(Opener opener);
    ~LazyModel();

    // The open session, opening it if needed. Rethrows the open's error.
    QCoro::Task<std::shared_ptr<InferenceSession>> session();
    bool isOpen() const { return _session != nullptr; }

    // Forgets the pending open and the session, waits for the pending open (its error is
    // swallowed) and drops the session. A run still in flight holds the session, which
    // closes when that run ends. A pending open that completes after an unload is dropped.
    QCoro::Task<> unload();

private:
    Opener _opener;
    SharedRequest<std::shared_ptr<InferenceSession>> _pending;
    std::shared_ptr<InferenceSession> _session;
    quint64 _generation = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
