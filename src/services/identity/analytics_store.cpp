// SPDX-License-Identifier: MIT
#include "services/identity/analytics_store.h"

#include "models/json_values.h"
#include "services/identity/account_identity.h"
#include "utils/text/json.h"
#include "utils/diagnostics/log.h"
#include "utils/files/install_presence.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"
#include "utils/files/state_file.h"

#include <QFile>

#include <memory>
#include <stdexcept>
#include <vector>

// Loads, keeps and rewrites the usage-event state behind the user id. Callers get the store
// through instance, which finishes the load before handing it out. The load reads the file, asks
// AccountIdentity for an id when none is stored, and starts over when the file is unreadable or
// the rewrite fails. The setters change memory first and then write the whole state, so they
// belong after a load; before one they would write default values over the stored ones.
QCoro::Task<AnalyticsStore *> AnalyticsStore::instance()
{
    AnalyticsStore *self = &ServiceInstance<AnalyticsStore>::get(
        [] { return std::make_shared<AnalyticsStore>(AppPaths::appSupportFile(QStringLiteral("analytics_state.json"))); });
    co_await self->load();
    // The process holds this identity now: its file going away means the install was wiped.
    InstallPresence::instance().noteIdentity(self->statePath());
    co_return self;
}

void AnalyticsStore::resetInstanceForTest()
{
    ServiceInstance<AnalyticsStore>::reset();
}

void AnalyticsStore::forgetInstance()
{
    // Callers still holding the old store (a flush under way) keep a valid object.
    ServiceInstance<AnalyticsStore>::retire();
}

AnalyticsStore::AnalyticsStore(QString statePath) : _statePath(std::move(statePath)) {}

QCoro::Task<> AnalyticsStore::load()
{
    if (_loaded) co_return;
    // Callers that arrive while a load is running share it, so two of them cannot each make a new
    // id.
    co_await _loading.run([this] { return _load(); });
}

QCoro::Task<> AnalyticsStore::_load()
{
    // The restart is noted in a flag and done after the try block, because C++ does not allow
    // co_await inside a catch handler.
    bool startOver = false;
    try {
        const bool readable = _readFile();
        // Reached with a missing or empty file as well as with one that lacks an id. A file with
        // an id is not rewritten.
        if (readable && !_userId) {
            const AccountIdentity::NewId fresh = co_await AccountIdentity::idForNewState();
            _userId = fresh.id;
            if (fresh.fromAccount) logInfo("📊", "analytics", "no usage-event id stored — the signed-in account's id is used");
            _write();
        }
        startOver = !readable;
    } catch (const std::exception &) {
        startOver = true;
    }
    if (!startOver) {
        _loaded = true;
        co_return;
    }
    // Start over (the file was unreadable and is kept aside, or the rewrite failed): a new id,
    // opt-out off, no endpoint; the application version keeps its value.
    const AccountIdentity::NewId fresh = co_await AccountIdentity::idForNewState();
    if (fresh.fromAccount) logInfo("📊", "analytics", "usage-event state started over with the signed-in account's id");
    _userId = fresh.id;
    _optOut = false;
    _endpoint.reset();
    // Set before the write: if the write throws, this caller gets the error, but later loads
    // return at once and the id in memory stays the same for this store.
    _loaded = true;
    _write();
}

StateFile AnalyticsStore::_file() const
{
    return StateFile(_statePath, "📊", "analytics", QStringLiteral("usage events start over with a new state"));
}

bool AnalyticsStore::_readFile()
{
    const StateFile file = _file();
    const StateFile::Contents contents = file.read();
    if (contents.status == StateFile::Status::unreadable) return false;
    // No stored object is not an error: the members keep their values, and _load sees the unset
    // user id and makes one.
    if (contents.status != StateFile::Status::object) return true;
    const Json &json = contents.object;

    try {
        // The fields are read into locals and assigned together at the end, so a value of the
        // wrong type further down leaves no member half updated.
        std::optional<QString> userId = jsonOptionalTextField(json, "user_id");
        if (!userId) userId = jsonOptionalTextField(json, "install_id");
        bool optOut = false;
        // A missing or null "opt_out" counts as false; other non-boolean values make the whole
        // file unreadable.
        if (const auto it = json.find("opt_out"); it != json.end() && !it->is_null()) {
            if (!it->is_boolean()) throw std::runtime_error("\"opt_out\" is not a boolean");
            optOut = it->get<bool>();
        }
        std::optional<QString> endpoint = jsonOptionalTextField(json, "endpoint");
        QString appVersion = jsonOptionalTextField(json, "app_version").value_or(QString());

        if (!userId) logWarning("📊", "analytics", QStringLiteral("%1 holds no user id — a new one is set").arg(file.fileName()));
        _userId = std::move(userId);
        _optOut = optOut;
        _endpoint = std::move(endpoint);
        _appVersion = std::move(appVersion);
    } catch (const std::runtime_error &e) {
        // The bad file is kept aside before false is returned, so the new state that _load writes
        // does not replace its contents.
        file.setAside(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

std::optional<QString> AnalyticsStore::storedUserId() const
{
    // The file is opened directly instead of through _readFile, which would overwrite the members
    // and move a bad file aside.
    QFile file(_statePath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const std::optional<Json> json = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!json || !json->is_object()) return std::nullopt;
    std::optional<QString> id = jsonTextField(*json, "user_id");
    if (!id) id = jsonTextField(*json, "install_id");
    return id;
}

void AnalyticsStore::_write() const
{
    Json json = Json::object();
    json["version"] = 1;
    json["user_id"] = _userId.value_or(QString()).toStdString();
    json["opt_out"] = _optOut;
    // An unset endpoint is written as null, not left out, and reads back as none.
    json["endpoint"] = _endpoint ? Json(_endpoint->toStdString()) : Json(nullptr);
    json["app_version"] = _appVersion.toStdString();
    _file().write(json);
}

QCoro::Task<> AnalyticsStore::setEndpoint(QString value)
{
    const QString trimmed = value.trimmed();
    // A value of only spaces trims to nothing and clears the endpoint.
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
    // An unset user id differs from any text, so the first non-empty id is taken.
    if (trimmed.isEmpty() || trimmed == _userId) co_return;
    _userId = trimmed;
    _write();
}
