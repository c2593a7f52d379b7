// SPDX-License-Identifier: MIT
// Keep-awake for tests: records every change of the wanted state.
#pragma once

#include "platform/system/keep_awake.h"

#include <vector>

class RecordingKeepAwake : public KeepAwake
{
public:
    void setActive(bool active) override
    {
        if (active == _active) return;
        _active = active;
        changes.push_back(active);
    }
    bool active() const { return _active; }

    std::vector<bool> changes;

private:
    bool _active = false;
};
