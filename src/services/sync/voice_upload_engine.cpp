// SPDX-License-Identifier: MIT
#include "services/sync/voice_upload_engine.h"

#include "data/health_items_repository.h"
#include "services/identity/account_identity.h"
#include "services/identity/cloud_gate.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "platform/http/http_client.h"
#include "services/sync/clip_transfer.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "utils/files/clip_location.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

using namespace std::chrono_literals;

// Sends pending clips to storage one after another, in single-flight passes. `_drainOnce` checks
// the conditions for a pass and walks the rows; for each, `_uploadOne` finds the file, gets an
// address from `_presign`, sends the bytes with `_putToS3` and marks the row. The helpers return
// only success or not, and leave the reason and whether to go on in `failure` and `endsPass`. The
// loop resets these two before each clip and reads them after it, which works only because clips
// are never sent in parallel. A pass that uploaded something asks for a sync.
struct VoiceUploadEngine::State {
    CloudBase base;
    HttpTimeouts timeouts{std::nullopt, 900s, 60s};
    std::unique_ptr<HttpClient> client;
    std::optional<UploadPassResult> last;
    QString failure;  // why the clip being uploaded failed
    // The clip's failure speaks for the service as a whole (no answer, a time-out, a refusal
    // that is not about this clip): the pass ends there.
    bool endsPass = false;
    std::shared_ptr<const bool> stopping;  // the flight's: raised while paused
    const CloudPass *pass = nullptr;       // of the pass under way
};

namespace {

// A refusal about this clip alone (a 4xx other than the temporary and sign-in ones) lets the
// pass go on with the next clip; any other (a redirect, 401, 403, 408, 429, 5xx) would meet
// every clip the same way.
bool refusalEndsPass(int status)
{
    // 404 and 413 are the clip's own, so the pass goes on; 302 lies outside the range and 503
    // above it, so both end the pass.
    const bool clipsOwn = status >= 400 && status <= 499 && status != 401 && status != 403 && status != 408 && status != 429;
    return !clipsOwn;
}

} // namespace

VoiceUploadEngine &VoiceUploadEngine::instance()
{
    return ServiceInstance<VoiceUploadEngine>::get();
}

void VoiceUploadEngine::resetInstanceForTest() { ServiceInstance<VoiceUploadEngine>::reset(); }

// The flight's function holds the state and not the engine; `_state` must stay declared before
// `_flight`, whose initializer copies it.
VoiceUploadEngine::VoiceUploadEngine()
    : _state(std::make_shared<State>()),
      _flight([state = _state]() { return _drainOnce(state); }, "voice upload")
{
    _state->stopping = _flight.stopping();
}

VoiceUploadEngine::~VoiceUploadEngine() = default;

void VoiceUploadEngine::configure() { _state->base.configure(); }
void VoiceUploadEngine::configure(const QString &baseAddress) { _state->base.configure(baseAddress); }
void VoiceUploadEngine::setTimeouts(HttpTimeouts timeouts)
{
    _state->timeouts = timeouts;
    // The client takes its time-outs when it is built, so it is dropped and the next request makes
    // one with the new values. Call this between passes, as a transfer under way uses the client
    // destroyed here.
    _state->client.reset();
}

QCoro::Task<> VoiceUploadEngine::requestUpload() { co_await _flight.request(); }
bool VoiceUploadEngine::running() const { return _flight.running(); }

// Does not cancel the client, unlike the download engine's pause: a clip being sent runs to its
// end, and the pass sees the raised flag at its next check.
QCoro::Task<> VoiceUploadEngine::pause() { return _flight.pause(); }
void VoiceUploadEngine::resume() { _flight.resume(); }
std::optional<UploadPassResult> VoiceUploadEngine::lastPass() const { return _state->last; }

QCoro::Task<> VoiceUploadEngine::_drainOnce(std::shared_ptr<State> state)
{
    // Records an early end with its outcome alone, so that `lastPass` tells why nothing was tried.
    const auto end = [&state](const char *outcome) { state->last = UploadPassResult{QString::fromLatin1(outcome)}; };
    if (!state->base) co_return end("unconfigured");
    // Read once per pass: turning sync off later does not stop a pass already under way.
    if (!co_await SyncState::isEnabled()) co_return end("sync_off");
    const CloudPass pass = co_await CloudGate::enter(QStringLiteral("voice upload"), state->stopping);
    if (!pass.admitted()) {
        state->last = UploadPassResult{QStringLiteral("stopped"), 0, 0, pass.refusal()};
        co_return;
    }
    state->pass = &pass;
    // `pass` lives in this coroutine's frame, so the pointer to it must be gone before the frame
    // is. The guard clears it on every way out, exceptions included.
    const auto forgetPass = qScopeGuard([&state] { state->pass = nullptr; });
    const QString userId = co_await AccountIdentity::instance().userId();
    if (userId.isEmpty()) co_return end("no_user");

    HealthItemsRepository repository;
    const std::vector<PendingVoiceUpload> pending = co_await repository.pendingVoiceUploads();
    if (pending.empty()) co_return end("nothing_pending");
    // The attempted count is the number of pending rows, set before any is tried. If 2 of 5 go up
    // and the pass then stops, 2 < 5 makes the outcome "failed" below.
    UploadPassResult result{QStringLiteral("done"), int(pending.size())};
    for (const PendingVoiceUpload &clip : pending) {
        if (*state->stopping || pass.stopping()) {
            if (result.failure.isEmpty()) result.failure = QStringLiteral("stopped for the account deletion");
            break;
        }
        state->failure.clear();
        // Without this reset, one clip's verdict would also end the pass at a later clip that
        // failed for a reason of its own.
        state->endsPass = false;
        if (co_await _uploadOne(state, repository, clip, userId)) {
            ++result.uploaded;
            continue;
        }
        if (result.failure.isEmpty())
            result.failure = state->failure.isEmpty() ? QStringLiteral("clip of check-in %1 not uploaded").arg(clip.id) : state->failure;
        // The next clip would wait as long, or be refused the same way: they stay pending.
        if (state->endsPass) {
            // `clip` refers into the vector, so the pointer difference is its index: failing at
            // index 2 of 10 leaves 10 - 2 - 1 = 7.
            const int left = int(pending.size()) - int(&clip - pending.data()) - 1;
            if (left > 0) logWarning("☁️", "voice upload", QStringLiteral("pass ended at the first failure; %1 more clip(s) wait for the next request").arg(left));
            break;
        }
    }
    if (result.uploaded < result.attempted) result.outcome = QStringLiteral("failed");
    state->last = result;
    // Started without being awaited, so the pass ends without waiting for the sync; one request
    // covers all clips of the pass.
    if (result.uploaded > 0) spawnRequest(SyncEngine::instance().requestSync(), "sync");
}

QCoro::Task<bool> VoiceUploadEngine::_uploadOne(std::shared_ptr<State> state, HealthItemsRepository &repository,
                                                PendingVoiceUpload pending, QString userId)
{
    const std::optional<QString> file = co_await resolveLocalClipPath(pending.voiceClipPath);
    // Stays 0 for a missing or empty file. Such a row skips the transfer, is marked uploaded with
    // 0 bytes and counts as a success, so it does not hold up later passes.
    qint64 bytes = 0;
    if (file) bytes = QFileInfo(*file).size();
    // An empty file holds nothing to keep: it is recorded like a missing one.
    if (file && bytes > 0) {
        QFile head(*file);
        // An unreadable file is different from a missing one: its row stays pending, and as
        // `endsPass` is still false the next clip gets its turn.
        if (!head.open(QIODevice::ReadOnly)) {
            state->failure = QStringLiteral("clip of check-in %1 unreadable").arg(pending.id);
            logWarning("☁️", "voice upload", state->failure + QStringLiteral("; skipped this pass"));
            co_return false;
        }
        const QString contentType = clipContentType(head.read(4));
        head.close();
        const std::optional<Presigned> address = co_await _presign(state, bytes, contentType, pending.uuid, userId);
        if (!address) co_return false;
        // The presign request may have taken a while; this is the last look at the stop flags
        // before the clip's bytes leave the machine.
        if (*state->stopping || (state->pass && state->pass->stopping())) {
            state->failure = QStringLiteral("stopped before the upload of check-in %1").arg(pending.id);
            co_return false;
        }
        // Sends the type that came back from `_presign`, not the one read from the file, because a
        // presigned address can be signed for one content type.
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
            state->endsPass = refusalEndsPass(response.status);
            state->failure = QStringLiteral("presign refused (status %1)").arg(response.status);
            logWarning("☁️", "voice upload", state->failure + QStringLiteral(": ") + response.bodyForLog());
            co_return std::nullopt;
        }
        // Set in advance as the reason for the early returns below, and cleared once a usable
        // address is found.
        state->failure = QStringLiteral("presign answer without an address");
        const std::optional<Json> answer = response.json();
        if (!answer || !answer->is_object()) {
            // Not the service's answer (a portal's page): every clip would get the same.
            state->endsPass = true;
            co_return std::nullopt;
        }
        const auto url = answer->find("url");
        // `endsPass` stays false here: the service did answer with an object, so the next clip may
        // still get an address.
        if (url == answer->end() || !url->is_string() || url->get<std::string>().empty()) co_return std::nullopt;
        const QString address = QString::fromStdString(url->get<std::string>());
        if (!isAcceptedTransferUrl(QUrl(address))) {
            state->failure = QStringLiteral("presign gave an address that is not http(s) (or plain http off loopback)");
            logWarning("☁️", "voice upload", state->failure + QStringLiteral("; ignored"));
            co_return std::nullopt;
        }
        state->failure.clear();
        QString sendType = contentType;
        const auto type = answer->find("content_type");
        // Without a type in the answer, the one read from the file's first bytes is sent.
        if (type != answer->end() && type->is_string()) {
            const QString offered = QString::fromStdString(type->get<std::string>());
            // It becomes a header line: anything but a plain media type could smuggle in more.
            if (isMediaType(offered)) {
                sendType = offered;
            } else {
                logWarning("☁️", "voice upload", QStringLiteral("presign gave a content type that is not a media type; sending %1").arg(contentType));
            }
        }
        co_return Presigned{address, sendType};
    } catch (const std::exception &e) {
        // An exception means that no usable answer came, which is taken to hold for the clips
        // after this one too.
        state->endsPass = true;
        state->failure = QStringLiteral("presign failed: %1").arg(QString::fromUtf8(e.what()));
        logWarning("☁️", "voice upload", state->failure);
        co_return std::nullopt;
    }
}

QCoro::Task<bool> VoiceUploadEngine::_putToS3(std::shared_ptr<State> state, qint64 bytes, QString contentType, QString file, QString url)
{
    try {
        const QUrl target(url);
        const HttpResponse response =
            co_await _dioClient(*state).putFile(target, file, bytes, {{"content-type", contentType.toUtf8()}});
        if (!response.ok()) {
            // Storage refusals follow the same rule as presign ones: a 400 costs only this clip, a
            // 500 ends the pass.
            state->endsPass = refusalEndsPass(response.status);
            state->failure = QStringLiteral("storage refused %1 (status %2)").arg(redactedUrl(target)).arg(response.status);
            logWarning("☁️", "voice upload", state->failure);
        }
        co_return response.ok();
    } catch (const std::exception &e) {
        state->endsPass = true;
        state->failure = QStringLiteral("upload failed: %1").arg(QString::fromUtf8(e.what()));
        logWarning("☁️", "voice upload", state->failure);
        co_return false;
    }
}

HttpClient &VoiceUploadEngine::_dioClient(State &state)
{
    // Built at the first request after the start or after `setTimeouts`, and shared by the presign
    // and storage calls.
    if (!state.client) {
        state.client = std::make_unique<HttpClient>(
            HttpClientOptions{state.timeouts, HttpStatusRule::everyStatus, {}, {&AuthInterceptor::instance()}});
    }
    return *state.client;
}
