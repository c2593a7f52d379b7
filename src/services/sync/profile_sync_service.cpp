// SPDX-License-Identifier: MIT
#include "services/sync/profile_sync_service.h"

#include "services/identity/account_identity.h"
#include "services/identity/cloud_gate.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "platform/http/http_client.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/sync/sync_state.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

using namespace std::chrono_literals;

namespace {
// Created on first use and kept outside the service instance, so the address can be configured
// before the service exists. Both push and pull read it.
CloudBase &base()
{
    static CloudBase value;
    return value;
}
} // namespace

void ProfileSyncService::configure() { base().configure(); }
void ProfileSyncService::configure(const QString &baseAddress) { base().configure(baseAddress); }

ProfileSyncService &ProfileSyncService::instance()
{
    return ServiceInstance<ProfileSyncService>::get();
}

void ProfileSyncService::resetInstanceForTest()
{
    ServiceInstance<ProfileSyncService>::reset();
    // Dropping the instance alone would leave the address set.
    base().reset();
}

// Answers of every status come back as responses, which is why push and pull check ok()
// themselves.
ProfileSyncService::ProfileSyncService()
    : _client(std::make_unique<HttpClient>(HttpClientOptions{HttpTimeouts{std::nullopt, 15s, 15s},
                                                             HttpStatusRule::everyStatus,
                                                             {{"content-type", "application/json"}},
                                                             {&AuthInterceptor::instance()}}))
{
}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
ProfileSyncService::~ProfileSyncService() = default;

// The guards run in order, and the first one unmet ends the push without a log line. A refused
// status or an exception is logged and goes no further, so the caller cannot tell a push that was
// sent from one that was not.
QCoro::Task<> ProfileSyncService::pushVoiceprint()
{
    const std::optional<QString> address = base();
    if (!address) co_return;
    try {
        if (!co_await SyncState::isEnabled()) co_return;
        // voiceprint() returns a copy, so the values sent stay the same even if the gate forgets
        // or replaces its own during the awaits below.
        const std::optional<std::vector<double>> voiceprint = SpeakerGateService::instance()->voiceprint();
        if (!voiceprint) co_return;
        // The pass is a local of the coroutine, so it is held until the request has ended.
        const CloudPass pass = co_await CloudGate::enter(QStringLiteral("voiceprint push"));
        if (!pass.admitted()) co_return;
        const QString userId = co_await AccountIdentity::instance().userId();
        if (userId.isEmpty()) co_return;
        Json body = Json::object();
        body["user_id"] = userId.toStdString();
        body["voiceprint"] = *voiceprint;
        const HttpResponse response = co_await _client->putJson(QUrl(*address + QStringLiteral("/profile/")), std::move(body));
        if (!response.ok()) logWarning("☁️", "profile", QStringLiteral("voiceprint push refused (status %1)").arg(response.status));
    } catch (const std::exception &e) {
        logWarning("☁️", "profile", QStringLiteral("voiceprint push failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Unlike the push, this does not ask whether sync is on, and it takes the user id from its caller;
// the restore turns sync on just before. An HttpError is logged and answered with false, while
// other exceptions reach the awaiting caller.
QCoro::Task<bool> ProfileSyncService::pullVoiceprint(QString userId)
{
    const std::optional<QString> address = base();
    if (!address) co_return false;
    try {
        const CloudPass pass = co_await CloudGate::enter(QStringLiteral("voiceprint pull"));
        if (!pass.admitted()) co_return false;
        const HttpResponse response =
            co_await _client->get(urlWithQuery(*address + QStringLiteral("/profile/"), {{QStringLiteral("user_id"), userId}}));
        if (!response.ok()) co_return false;
        const std::optional<Json> answer = response.json();
        if (!answer || !answer->is_object()) co_return false;
        const auto list = answer->find("voiceprint");
        if (list == answer->end() || !list->is_array()) co_return false;
        // Entries that are not numbers are dropped, and the count is left to adoptVoiceprint: 192
        // entries with one null among them give 191 values, so it answers false and the present
        // voiceprint stays.
        std::vector<double> values;
        for (const Json &element : *list)
            if (element.is_number()) values.push_back(element.get<double>());
        // Asked again because the deletion may have begun while the answer was awaited, after the
        // pass was admitted.
        if (pass.stopping()) co_return false;  // an account deletion: nothing of it is kept
        co_return co_await SpeakerGateService::instance()->adoptVoiceprint(std::move(values));
    } catch (const HttpError &e) {
        logWarning("☁️", "profile", QStringLiteral("voiceprint pull failed: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}
