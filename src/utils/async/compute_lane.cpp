// SPDX-License-Identifier: MIT
#include "utils/async/compute_lane.h"

#include "utils/lifetime/service_instance.h"

// Fixes the pool at one thread that never expires, so jobs run singly on the same thread.
ComputeLane::ComputeLane()
{
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

ComputeLane &ComputeLane::instance()
{
    return ServiceInstance<ComputeLane>::get([] { return std::shared_ptr<ComputeLane>(new ComputeLane); });
}
