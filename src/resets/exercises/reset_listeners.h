// SPDX-License-Identifier: MIT
// Plain change listeners for the reset runners; the reset pages forward them to QML.
#pragma once

#include <functional>
#include <map>

class ResetListeners
{
public:
    using Listener = std::function<void()>;

    // Gives a handle for removeListener.
    int addListener(Listener listener)
    {
        _listeners.emplace(++_lastHandle, std::move(listener));
        return _lastHandle;
    }
    void removeListener(int handle) { _listeners.erase(handle); }

protected:
    // A listener may remove itself (or others) while being told.
    void notifyListeners()
    {
        const auto copy = _listeners;
        for (const auto &[handle, listener] : copy)
            if (_listeners.count(handle)) listener();
    }

private:
    std::map<int, Listener> _listeners;
    int _lastHandle = 0;
};
