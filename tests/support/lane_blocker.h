// SPDX-License-Identifier: MIT
// Holds the compute lane busy until released, so a test can see that work waits for the lane
// (it runs there, not on the loop) and what the loop sees meanwhile.
#pragma once

#include "utils/async/compute_lane.h"

#include <QSemaphore>

#include <memory>

class LaneBlocker
{
public:
    LaneBlocker() : _gate(std::make_shared<QSemaphore>())
    {
        ComputeLane::instance().post([gate = _gate] { gate->acquire(); });
    }
    ~LaneBlocker() { release(); }
    void release()
    {
        if (!_released) _gate->release();
        _released = true;
    }

private:
    std::shared_ptr<QSemaphore> _gate;
    bool _released = false;
};
