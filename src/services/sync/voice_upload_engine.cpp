// SPDX-License-Identifier: MIT
#include "services/sync/voice_upload_engine.h"

#include "data/health_items_repository.h"
#include "services/auth/account_identity.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "services/cloud/http_client.h"
#include "services/sync/clip_transfer.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "utils/clip_location.h"
#include "utils/log.h"

#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

struct VoiceUploadEngine::State {
    std::optional<QString> base;
    std::unique_ptr<HttpClient> client;
};

namespace {
std::unique_ptr<VoiceUploadEngine> &slot()
{
    static std::unique_ptr<VoiceUploadEngine> engine;
    return engine;
}
} // namespace

VoiceUploadEngine &VoiceUploadEngine::instance()
{
    auto &engine = slot();
    if (!engine) engine = std::make_unique<VoiceUploadEngine>();
    return *engine;
}

void VoiceUploadEngine::resetInstanceForTest() { slot().reset(); }

VoiceUploadEngine::VoiceUploadEngine()
    : _state(std::make_shared<State>()),
      _flight([state = _state]() { return _drainOnce(state); }, "voice upload")
{
}

VoiceUploadEngine::~VoiceUploadEngine() = default;

void VoiceUploadEngine::configure() { configure(cloudApiBase()); }
void VoiceUploadEngine::configure(const QString &baseAddress) { _state->base = withoutTrailingSlash(baseAddress); }

QCoro::Task<> VoiceUploadEngine::requestUpload() { co_await _flight.request(); }
bool VoiceUploadEngine::running() const { return _flight.running(); }

QCoro::Task<> VoiceUploadEngine::_drainOnce(std::shared_ptr<State> state)
{
    if (!state->base) co_return;
    if (!co_await SyncState::isEnabled()) co_return;
    const QString userId = co_await AccountIdentity::instance().userId();
    if (userId.isEmpty()) co_return;

    HealthItemsRepository repository;
    const std::vector<PendingVoiceUpload> pending = co_await repository.pendingVoiceUploads();
    int uploaded = 0;
    for (const PendingVoiceUpload &clip : pending)
        if (co_await _uploadOne(state, repository, clip, userId)) ++uploaded;
    if (uploaded > 0) spawn(SyncEngine::instance().requestSync(), "sync");
}

QCoro::Task<bool> VoiceUploadEngine::_uploadOne(std::shared_ptr<State> state, HealthItemsRepository &repository,
                                                PendingVoiceUpload pending, QString userId)
{
    const std::optional<QString> file = co_await resolveLocalClipPath(pending.voiceClipPath);
    qint64 bytes = 0;
    if (file) bytes = QFileInfo(*file).size();
    // An empty file holds nothing to keep: it is recorded like a missing one.
    if (file && bytes > 0) {
        QFile head(*file);
        if (!head.open(QIODevice::ReadOnly)) {
            logLine("☁️", "voice upload", QStringLiteral("clip of check-in %1 unreadable; skipped this pass").arg(pending.id));
            co_return false;
        }
        const QString contentType = clipContentType(head.read(4));
        head.close();
        const std::optional<Presigned> address = co_await _presign(state, bytes, contentType, pending.uuid, userId);
        if (!address) co_return false;
        if (!co_await _putToS3(state, bytes, address->contentType, *file, address->url)) co_return false;
    }
    co_await repository.markVoiceClipUploaded(pending.id, bytes);
    co_return true;
}

QCoro::Task<std::optional<VoiceUploadEngine::Presigned>>
VoiceUploadEngine::_presign(std::shared_ptr<State> state, qint64 bytes, QString contentType, QString uuid, QString userId)
{
    try {
        Json body = Json::object();
        body["user_id"] = userId.toStdString();
        body["observation_id"] = uuid.toStdString();
        body["content_type"] = contentType.toStdString();
        body["bytes"] = bytes;
        const HttpResponse response =
            co_await _dioClient(*state).postJson(QUrl(*state->base + QStringLiteral("/voice/presign/")), std::move(body));
        if (!response.ok()) {
            logLine("☁️", "voice upload", QStringLiteral("presign refused (status %1): %2").arg(response.status).arg(response.bodyForLog()));
            co_return std::nullopt;
        }
        const std::optional<Json> answer = response.json();
        if (!answer || !answer->is_object()) co_return std::nullopt;
        const auto url = answer->find("url");
        if (url == answer->end() || !url->is_string() || url->get<std::string>().empty()) co_return std::nullopt;
        const QString address = QString::fromStdString(url->get<std::string>());
        if (!isAcceptedTransferUrl(QUrl(address))) {
            logLine("☁️", "voice upload", "presign gave an address that is not http(s) (or plain http off loopback); ignored");
            co_return std::nullopt;
        }
        const auto type = answer->find("content_type");
        const QString sendType = type != answer->end() && type->is_string() ? QString::fromStdString(type->get<std::string>()) : contentType;
        co_return Presigned{address, sendType};
    } catch (const std::exception &e) {
        logLine("☁️", "voice upload", QStringLiteral("presign failed: %1").arg(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> VoiceUploadEngine::_putToS3(std::shared_ptr<State> state, qint64 bytes, QString contentType, QString file, QString url)
{
    try {
        const QUrl target(url);
        const HttpResponse response =
            co_await _dioClient(*state).putFile(target, file, bytes, {{"content-type", contentType.toUtf8()}});
        if (!response.ok()) logLine("☁️", "voice upload", QStringLiteral("storage refused %1 (status %2)").arg(redactedUrl(target)).arg(response.status));
        co_return response.ok();
    } catch (const std::exception &e) {
        logLine("☁️", "voice upload", QStringLiteral("upload failed: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

HttpClient &VoiceUploadEngine::_dioClient(State &state)
{
    if (!state.client) {
        state.client = std::make_unique<HttpClient>(HttpClientOptions{
            HttpTimeouts{std::nullopt, 900s, 60s}, HttpStatusRule::everyStatus, {}, {&AuthInterceptor::instance()}});
    }
    return *state.client;
}
