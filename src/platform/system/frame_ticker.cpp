// SPDX-License-Identifier: MIT
#include "platform/system/frame_ticker.h"

#include <QAbstractAnimation>
#include <QElapsedTimer>

namespace {
// Turns Qt's animation driver into a per-frame callback. Each update of an endless animation reads
// a separate elapsed clock and passes the microseconds to the base class's deliver(). A factory
// set here takes the place of the Qt ticker in create(); an empty one brings it back.
std::function<std::unique_ptr<FrameTicker>()> gFactory;

// An endless animation: the driver calls updateCurrentTime once per frame.
class FrameAnimation final : public QAbstractAnimation
{
public:
    std::function<void()> onFrame;
    // -1 means no defined end, so the animation runs until stopped.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int) override
    {
        if (onFrame) onFrame();
    }
};

class QtFrameTicker final : public FrameTicker
{
public:
    QtFrameTicker()
    {
        _animation.onFrame = [this] { deliver(std::chrono::microseconds(_clock.nsecsElapsed() / 1000)); };
    }
    ~QtFrameTicker() override { _animation.stop(); }
    void start() override
    {
        // start() on a running animation does nothing, hence the stop. The clock restarts before
        // the animation, so a frame delivered from inside start() already counts from zero.
        _animation.stop();
        _clock.start();
        _animation.start();
    }
    void stop() override { _animation.stop(); }
    bool running() const override { return _animation.state() == QAbstractAnimation::Running; }

private:
    FrameAnimation _animation;
    QElapsedTimer _clock;
};
} // namespace

std::unique_ptr<FrameTicker> FrameTicker::create()
{
    if (gFactory) return gFactory();
    return std::make_unique<QtFrameTicker>();
}

void FrameTicker::setFactoryForTest(std::function<std::unique_ptr<FrameTicker>()> factory) { gFactory = std::move(factory); }
