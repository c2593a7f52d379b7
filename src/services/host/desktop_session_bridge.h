// SPDX-License-Identifier: MIT
// The system's end of "quorvane/session". The host asks to "start" or "stop" a check-in and
// asks for the "state"; the system tells the host the window mode, the recording state (on
// change), the out-of-range flag (while recording, on change) and a live level (while
// recording, at least 120 ms apart, by `Clock`). Static, process-wide; loop-affine.
#pragma once

#include "platform/host/host_channel.h"

#include <QDateTime>

#include <functional>
#include <map>

class DesktopSessionBridge
{
public:
    // A payload-free change notifier; listeners run synchronously, in connection order.
    class _Signal
    {
    public:
        int connect(std::function<void()> listener);
        void disconnect(int token);
        void fire();

    private:
        std::map<int, std::function<void()>> _listeners;
        int _next = 1;
    };

    static void install();
    static _Signal &startRequested();
    static _Signal &stopRequested();

    static void setWindowMode(bool full);
    static void reportRecording(bool recording);
    static void reportOutOfRange(bool outOfRange);
    static void reportLevel(double level);

    static bool recording() { return _recording; }
    // Back to the initial state (tests).
    static void resetForTest();

private:
    static QCoro::Task<Json> _handle(QString method, Json args);

    static inline bool _recording = false;
    static inline bool _outOfRange = false;
    static inline QDateTime _lastLevelPush = QDateTime::fromMSecsSinceEpoch(0);
};
