// SPDX-License-Identifier: MIT
// Keeps the display awake while a check-in runs. The Linux layer asks the session bus's
// org.freedesktop.ScreenSaver to inhibit the screensaver and releases the cookie when turned
// off; without a session bus or that service it does nothing (one log line). `setActive` is
// idempotent. Loop-affine.
#pragma once

#include <memory>

class QDBusConnection;

class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    virtual void setActive(bool active) = 0;

    // The process's layer: D-Bus when a session bus exists, else a no-op.
    static std::shared_ptr<KeepAwake> system();
};

// org.freedesktop.ScreenSaver Inhibit / UnInhibit, called without blocking the loop. A turn-off
// that arrives before the cookie does releases the cookie when it comes.
class DbusKeepAwake : public KeepAwake
{
public:
    DbusKeepAwake();  // the session bus
    explicit DbusKeepAwake(const QDBusConnection &bus);
    ~DbusKeepAwake() override;
    void setActive(bool active) override;

    struct Pending;

private:
    std::shared_ptr<Pending> _state;
};
