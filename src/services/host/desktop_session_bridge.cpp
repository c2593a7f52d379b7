// SPDX-License-Identifier: MIT
#include "services/host/desktop_session_bridge.h"

#include "utils/text/time.h"

#include <algorithm>

// Passes check-in requests from the host to listeners in this process, and the recording state
// back to the host. Once install has set the handler, "start" and "stop" fire their signals and
// then answer null, and "state" answers from the static recording flag. The out-of-range and level
// reports depend on the same flag, so reportRecording(true) has to come first or they are dropped.
int DesktopSessionBridge::_Signal::connect(std::function<void()> listener)
{
    const int token = _next++;
    _listeners.emplace(token, std::move(listener));
    return token;
}

void DesktopSessionBridge::_Signal::disconnect(int token)
{
    _listeners.erase(token);
}

void DesktopSessionBridge::_Signal::fire()
{
    const auto listeners = _listeners;  // a listener may disconnect itself
    // Since the loop runs over the copy, a listener removed by an earlier one still runs this
    // time, and one added meanwhile waits for the next firing.
    for (const auto &[token, listener] : listeners) listener();
}

DesktopSessionBridge::_Signal &DesktopSessionBridge::startRequested()
{
    static _Signal signal;
    return signal;
}

DesktopSessionBridge::_Signal &DesktopSessionBridge::stopRequested()
{
    static _Signal signal;
    return signal;
}

void DesktopSessionBridge::install()
{
    HostChannel::session().setMethodCallHandler(&DesktopSessionBridge::_handle);
}

QCoro::Task<Json> DesktopSessionBridge::_handle(QString method, Json)
{
    if (method == QLatin1String("start")) {
        startRequested().fire();
        co_return Json(nullptr);
    }
    if (method == QLatin1String("stop")) {
        stopRequested().fire();
        co_return Json(nullptr);
    }
    if (method == QLatin1String("state")) co_return Json{{"recording", _recording}};
    throw HostChannelError::notImplemented(QStringLiteral("DesktopSessionBridge: ") + method);
}

void DesktopSessionBridge::setWindowMode(bool full)
{
    HostChannel::session().invokeMethod(QStringLiteral("windowMode"), full ? "full" : "compact");
}

void DesktopSessionBridge::reportRecording(bool recording)
{
    if (recording == _recording) return;
    _recording = recording;
    // Cleared without a message to the host, so that the first out-of-range report of the next
    // recording counts as a change and is sent.
    if (!recording) _outOfRange = false;
    HostChannel::session().invokeMethod(QStringLiteral("recordingState"), recording);
}

void DesktopSessionBridge::reportOutOfRange(bool outOfRange)
{
    if (!_recording || outOfRange == _outOfRange) return;
    _outOfRange = outOfRange;
    HostChannel::session().invokeMethod(QStringLiteral("outOfRange"), outOfRange);
}

void DesktopSessionBridge::reportLevel(double level)
{
    if (!_recording) return;
    const QDateTime now = Clock::now();
    // A level 119 ms after the last one sent is dropped, one at 120 ms goes out. The time moves
    // only on a send, so dropped levels do not lengthen the wait.
    if (_lastLevelPush.msecsTo(now) <= 119) return;
    _lastLevelPush = now;
    HostChannel::session().invokeMethod(QStringLiteral("level"), std::clamp(level, 0.0, 1.0));
}

void DesktopSessionBridge::resetForTest()
{
    _recording = false;
    _outOfRange = false;
    _lastLevelPush = QDateTime::fromMSecsSinceEpoch(0);
}
