// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_store.h"

#include "utils/atomic_file.h"
#include "utils/json.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QFile>

#include <vector>

#include <memory>
#include <stdexcept>

namespace {

// Mirrors one JSON file in memory and writes the whole file again from its setters. The
// process-wide store sits in a single slot; `instance` fills the slot when it is empty and hands
// the store out only once its load has ended. Load first, then set: `_write` saves all the fields
// together, so a setter run on an unloaded store would replace the saved state with defaults.
std::unique_ptr<AnalyticsStore> &slot()
{
    static std::unique_ptr<AnalyticsStore> store;
    return store;
}

// A text or null value; a value of another type is an error.
std::optional<QString> textOrNone(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QCoro::Task<AnalyticsStore *> AnalyticsStore::instance()
{
    auto &store = slot();
    if (!store) store = std::make_unique<AnalyticsStore>(AppPaths::appSupportFile(QStringLiteral("analytics_state.json")));
    // Held across the await because `forgetInstance` may empty the slot meanwhile; the retired
    // list then keeps this object alive.
    AnalyticsStore *self = store.get();
    co_await self->load();
    co_return self;
}

void AnalyticsStore::resetInstanceForTest()
{
    slot().reset();
}

void AnalyticsStore::forgetInstance()
{
    // Callers still holding the old store (a flush under way) keep a valid object.
    static std::vector<std::unique_ptr<AnalyticsStore>> retired;
    // The move leaves the slot null, which makes the next `instance()` build a new store.
    if (slot()) retired.push_back(std::move(slot()));
}

AnalyticsStore::AnalyticsStore(QString statePath) : _statePath(std::move(statePath)) {}

QCoro::Task<> AnalyticsStore::load()
{
    if (_loaded) co_return;
    co_await _loading.run([this] { return _load(); });
}

QCoro::Task<> AnalyticsStore::_load()
{
    try {
        _readFile();
        if (!_userId) {
            _userId = newUuidV4();
            // Saved at once, so the next start reads this id instead of drawing another.
            _write();
        }
        _loaded = true;
    } catch (const std::exception &) {
        // Start over with a new anonymous id; the application version keeps its value.
        _userId = newUuidV4();
        _optOut = false;
        _endpoint.reset();
        // Set before the write: if that fails, the caller gets the error, but a later `load`
        // returns at once and the new id stays.
        _loaded = true;
        _write();
    }
    co_return;
}

void AnalyticsStore::_readFile()
{
    QFile file(_statePath);
    // An absent or blank file is no error: `_userId` stays none and `_load` fills it.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + _statePath.toStdString());
    const QByteArray text = file.readAll().trimmed();
    if (text.isEmpty()) return;
    const auto json = parseJson(std::string_view(text.constData(), size_t(text.size())));
    if (!json || !json->is_object()) throw std::runtime_error("not a JSON object");

    std::optional<QString> userId = textOrNone(*json, "user_id");
    if (!userId) userId = textOrNone(*json, "install_id");
    bool optOut = false;
    if (const auto it = json->find("opt_out"); it != json->end() && !it->is_null()) {
        if (!it->is_boolean()) throw std::runtime_error("\"opt_out\" is not a boolean");
        optOut = it->get<bool>();
    }
    std::optional<QString> endpoint = textOrNone(*json, "endpoint");
    QString appVersion = textOrNone(*json, "app_version").value_or(QString());

    // Assigned only after every key has passed its check, so a wrong type in a late key leaves no
    // half-read state.
    _userId = std::move(userId);
    _optOut = optOut;
    _endpoint = std::move(endpoint);
    _appVersion = std::move(appVersion);
}

void AnalyticsStore::_write() const
{
    Json json = Json::object();
    json["version"] = 1;
    json["user_id"] = _userId.value_or(QString()).toStdString();
    json["opt_out"] = _optOut;
    json["endpoint"] = _endpoint ? Json(_endpoint->toStdString()) : Json(nullptr);
    json["app_version"] = _appVersion.toStdString();
    writeFileAtomically(_statePath, QByteArray::fromStdString(json.dump()));
}

QCoro::Task<> AnalyticsStore::setEndpoint(QString value)
{
    const QString trimmed = value.trimmed();
    // Text of spaces alone counts as empty and is saved as null.
    _endpoint = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    _write();
    co_return;
}

QCoro::Task<> AnalyticsStore::setAppVersion(QString value)
{
    if (value == _appVersion) co_return;
    _appVersion = value;
    _write();
}

QCoro::Task<> AnalyticsStore::adoptUserId(QString id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty() || trimmed == _userId) co_return;
    _userId = trimmed;
    _write();
}
