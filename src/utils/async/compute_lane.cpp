// SPDX-License-Identifier: MIT
#include "utils/async/compute_lane.h"

ComputeLane::ComputeLane()
{
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

ComputeLane &ComputeLane::instance()
{
    static ComputeLane lane;
    return lane;
}
