// SPDX-License-Identifier: MIT
// A tapped intervention notification, and the observable holder the main shell listens to.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

struct InterventionNotificationTap {
    std::int64_t observationId = 0;
    bool startReset = false;  // the "start_reset" action; false for "view_call" or the body
    std::optional<QString> resetExerciseId;

    bool operator==(const InterventionNotificationTap &) const = default;
};

// Holds the latest tap, none at start; a second tap before the first is taken replaces it.
class InterventionTapNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<InterventionNotificationTap> &value() const { return _value; }
    void set(std::optional<InterventionNotificationTap> tap)
    {
        _value = std::move(tap);
        Q_EMIT changed();
    }
    // Gives the tap and sets the holder back to none.
    std::optional<InterventionNotificationTap> take()
    {
        auto tap = std::exchange(_value, std::nullopt);
        if (tap) Q_EMIT changed();
        return tap;
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<InterventionNotificationTap> _value;
};
