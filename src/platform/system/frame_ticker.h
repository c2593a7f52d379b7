// SPDX-License-Identifier: MIT
// Calls back once per displayed frame with the time since start(), read from a monotonic
// clock. The Qt layer rides the animation driver, which the scene graph paces by the window's
// frames. Tests install FakeFrameTicker through setFactoryForTest. Loop-affine.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class FrameTicker
{
public:
    using Callback = std::function<void(std::chrono::microseconds elapsed)>;
    virtual ~FrameTicker() = default;
    // Restarts the clock from zero.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    void setCallback(Callback callback) { _callback = std::move(callback); }

    static std::unique_ptr<FrameTicker> create();
    static void setFactoryForTest(std::function<std::unique_ptr<FrameTicker>()> factory);

protected:
    void deliver(std::chrono::microseconds elapsed)
    {
        if (_callback) _callback(elapsed);
    }

private:
    Callback _callback;
};

class FakeFrameTicker : public FrameTicker
{
public:
    void start() override
    {
        _running = true;
        ++starts;
    }
    void stop() override { _running = false; }
    bool running() const override { return _running; }
    // One frame at `elapsed` since the last start; ignored while stopped.
    void tick(std::chrono::microseconds elapsed)
    {
        if (_running) deliver(elapsed);
    }
    int starts = 0;

private:
    bool _running = false;
};
