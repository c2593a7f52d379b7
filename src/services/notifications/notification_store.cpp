// SPDX-License-Identifier: MIT
#include "services/notifications/notification_store.h"

#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"
#include "utils/files/state_file.h"
#include "utils/text/time.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// Reads the saved reminder state into memory once and writes all of it back on every change.
// instance() awaits load(), which sends concurrent callers through one shared run of _load(). The
// setters change their fields first and then call _flush(), which saves whatever toJson() builds
// from the current fields. load() must therefore finish before a setter runs, or defaults replace
// what the file held.
const QString kFileName = QStringLiteral("notifications_state.json");

// Leaves the parse in _load() at the first key of the wrong type. `key` points at a string
// literal, so it stays valid while the exception travels.
struct BadValue {
    const char *key;
};

// Callers check for an integer first: on a string or object the conversion throws a JSON error,
// which the BadValue handler in _load() does not catch.
QDateTime fromEpochMs(const Json &value)
{
    return QDateTime::fromMSecsSinceEpoch(value.get<qint64>(), Qt::UTC);
}

StateFile stateFile(const QString &path)
{
    return StateFile(path, "🔔", "notifications", QStringLiteral("defaults used"));
}

} // namespace

QCoro::Task<NotificationStore *> NotificationStore::instance()
{
    NotificationStore *self = &ServiceInstance<NotificationStore>::get(
        [] { return std::make_shared<NotificationStore>(AppPaths::appSupportFile(kFileName)); });
    // No caller gets the pointer before the file has been read; once loaded, this returns at once.
    co_await self->load();
    co_return self;
}

void NotificationStore::resetInstanceForTest()
{
    // A policy still holding the old store keeps a valid object.
    ServiceInstance<NotificationStore>::retire();
}

NotificationStore::NotificationStore(QString path) : _path(std::move(path)) {}

QCoro::Task<> NotificationStore::load()
{
    if (_loaded) co_return;
    co_await _loading.run([this]() -> QCoro::Task<> {
        _load();
        // Set only after _load() returns, so an exception leaves the store marked as not loaded.
        _loaded = true;
        co_return;
    });
}

void NotificationStore::_load()
{
    const StateFile file = stateFile(_path);
    const StateFile::Contents contents = file.read();
    if (contents.status != StateFile::Status::object) return;
    const Json &root = contents.object;
    try {
        if (auto it = root.find("prompted"); it != root.end()) {
            if (!it->is_boolean()) throw BadValue{"prompted"};
            _prompted = it->get<bool>();
        }
        // Null counts as absent because toJson() writes null for an hour that was never set.
        if (auto it = root.find("typical_hour"); it != root.end() && !it->is_null()) {
            if (!it->is_number_integer()) throw BadValue{"typical_hour"};
            // Clamped like setTypicalHour, so a hand-edited file cannot name an hour that does not exist.
            _typicalHour = static_cast<int>(std::clamp<qint64>(it->get<qint64>(), 0, 23));
        }
        if (auto it = root.find("typical_hour_cached_at"); it != root.end() && !it->is_null()) {
            if (!it->is_number_integer()) throw BadValue{"typical_hour_cached_at"};
            _typicalHourCachedAt = fromEpochMs(*it);
        }
        if (auto it = root.find("fire_history"); it != root.end()) {
            if (!it->is_array()) throw BadValue{"fire_history"};
            for (const Json &element : *it) {
                // An element of another type is skipped and does not end the read: [1000, "x",
                // 2000] gives two entries.
                if (element.is_number_integer()) _fireHistory.push_back(fromEpochMs(element));
            }
        }
    } catch (const BadValue &bad) {
        // What was read before the bad value stays; the file is kept aside before a write replaces it.
        file.setAside(QStringLiteral("\"%1\" has the wrong type, the values before it kept").arg(QString::fromUtf8(bad.key)));
    }
}

std::optional<int> NotificationStore::typicalHour() const
{
    // The hour counts only together with its time. An age of exactly 604800 seconds (7 days) is
    // still accepted, 604801 is not.
    if (!_typicalHour || !_typicalHourCachedAt) return std::nullopt;
    const qint64 ageSeconds = _typicalHourCachedAt->secsTo(Clock::now());
    if (ageSeconds < 0 || ageSeconds > kTypicalHourMaxAgeSeconds) return std::nullopt;
    return _typicalHour;
}

QCoro::Task<> NotificationStore::setTypicalHour(int hour, QDateTime at)
{
    // Out-of-range hours move to the nearest end: 24 becomes 23, -1 becomes 0. Nothing is awaited
    // between here and the write, so no other coroutine on this thread sees the new hour with the
    // old time.
    _typicalHour = std::clamp(hour, 0, 23);
    _typicalHourCachedAt = at;
    _flush();
    co_return;
}

QCoro::Task<> NotificationStore::markPrompted()
{
    _prompted = true;
    _flush();
    co_return;
}

Json NotificationStore::toJson() const
{
    Json out = Json::object();
    out["version"] = 1;
    out["prompted"] = _prompted;
    out["typical_hour"] = _typicalHour ? Json(*_typicalHour) : Json(nullptr);
    out["typical_hour_cached_at"] = _typicalHourCachedAt ? Json(_typicalHourCachedAt->toMSecsSinceEpoch()) : Json(nullptr);
    Json history = Json::array();
    for (const QDateTime &at : _fireHistory) history.push_back(at.toMSecsSinceEpoch());
    out["fire_history"] = std::move(history);
    return out;
}

void NotificationStore::_flush() const
{
    stateFile(_path).write(toJson());
}
