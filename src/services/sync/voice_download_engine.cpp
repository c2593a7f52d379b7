// SPDX-License-Identifier: MIT
#include "services/sync/voice_download_engine.h"

#include "data/health_items_repository.h"
#include "services/identity/account_identity.h"
#include "services/identity/cloud_gate.h"
#include "services/auth/auth_interceptor.h"
#include "services/cloud/cloud_config.h"
#include "platform/http/http_client.h"
#include "services/sync/clip_transfer.h"
#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"
#include "utils/files/app_files.h"
#include "utils/files/own_files.h"
#include "utils/lifetime/service_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace std::chrono_literals;

// Fetches missing clips in single-flight passes or one at a time on demand. A pass reads the
// pending rows, trades their uuids for addresses in one request, downloads each clip to a
// temporary name, checks it, renames it and only then records its path on the row. Both routes
// meet in `_downloadAndSniff`, which keeps one transfer per uuid. The coroutines hold this state
// by shared pointer, so it outlives the engine while any of them is suspended. Failures and totals
// build up over a run and are cleared only by a request that starts a new one.
struct VoiceDownloadEngine::State {
    CloudBase base;
    std::unique_ptr<HttpClient> client;
    HttpBounds clipBounds = defaultClipBounds();
    ClipCountNotifier restored;
    // An entry is made by the first caller for a uuid and erased once its transfer is over, so the
    // map holds no finished transfers for long.
    std::map<QString, std::shared_ptr<SharedRequest<std::optional<QString>>>> inFlight;
    bool fullBatch = false;
    std::shared_ptr<const bool> stopping;  // the flight's: raised while paused
    // Holds a raw pointer to the engine, so the engine's destructor empties it; test it before
    // each call.
    std::function<void()> askAgain;
    // This run's clips that failed, with why: a follow-up pass leaves them alone.
    std::map<QString, QString> failedThisRun;
    // None until the first `requestDownload`; on-demand fetches do not touch it.
    std::optional<DownloadRunResult> run;
};

namespace {

void logDownload(const QString &message)
{
    logWarning("☁️", "voice download", message);
}

// The clip's failure of this run (the first reason wins) and the log line.
void noteFailure(VoiceDownloadEngine::State &state, const QString &uuid, const QString &why)
{
    logDownload(QStringLiteral("%1: %2").arg(uuid, why));
    state.failedThisRun.emplace(uuid, why);
}

} // namespace

void ClipCountNotifier::add(int n)
{
    if (n <= 0) return;
    _value += n;
    Q_EMIT changed(_value);
}

HttpBounds VoiceDownloadEngine::defaultClipBounds()
{
    return HttpBounds{kMaxClipBytes, 15min, HttpRateFloor{128 * 1024, 30s}};
}

VoiceDownloadEngine &VoiceDownloadEngine::instance()
{
    return ServiceInstance<VoiceDownloadEngine>::get();
}

void VoiceDownloadEngine::resetInstanceForTest() { ServiceInstance<VoiceDownloadEngine>::reset(); }

// The flight's function captures the shared state and not `this`, so a pass needs no live engine.
// `_state` has to be declared before `_flight` in the class, because the flight's initializer
// copies it.
VoiceDownloadEngine::VoiceDownloadEngine()
    : _state(std::make_shared<State>()),
      _flight([state = _state]() -> QCoro::Task<> {
          // An exception from the pass leaves here and skips the follow-up check below.
          co_await _drainOnce(state);
          // A full batch asks for one more pass.
          if (std::exchange(state->fullBatch, false) && state->askAgain) state->askAgain();
      },
              "voice download")
{
    _state->askAgain = [this] { spawnRequest(_flight.request(), "voice download"); };
    _state->stopping = _flight.stopping();
}

// A suspended pass may still own the state after this; with the callback empty it ends without
// calling into the destroyed engine.
VoiceDownloadEngine::~VoiceDownloadEngine() { _state->askAgain = nullptr; }

void VoiceDownloadEngine::configure() { _state->base.configure(); }
void VoiceDownloadEngine::configure(const QString &baseAddress) { _state->base.configure(baseAddress); }
void VoiceDownloadEngine::setClipBounds(HttpBounds bounds) { _state->clipBounds = bounds; }

QCoro::Task<> VoiceDownloadEngine::requestDownload()
{
    // A request that begins a run starts it afresh; one during a run joins it.
    if (!_flight.running()) {
        // Follow-up passes go straight to the flight and not through this method, so the failures
        // and totals carry over from pass to pass. With 150 clips pending, passes of 100 and 50
        // add up to one result.
        _state->failedThisRun.clear();
        _state->run = DownloadRunResult{};
    }
    co_await _flight.request();
}

bool VoiceDownloadEngine::running() const { return _flight.running(); }
std::optional<DownloadRunResult> VoiceDownloadEngine::lastRun() const { return _state->run; }
ClipCountNotifier &VoiceDownloadEngine::restoredCount() { return _state->restored; }

QCoro::Task<> VoiceDownloadEngine::pause()
{
    // A QCoro task starts when it is called, so the flight is already pausing when the transfers
    // are cancelled. Awaiting it first would mean waiting for those transfers to run their course.
    auto paused = _flight.pause();
    if (_state->client) _state->client->cancelAll();
    co_await std::move(paused);
}

void VoiceDownloadEngine::resume() { _flight.resume(); }

QCoro::Task<> VoiceDownloadEngine::_drainOnce(std::shared_ptr<State> state)
{
    if (!state->base || *state->stopping) co_return;
    const CloudPass pass = co_await CloudGate::enter(QStringLiteral("voice download"), state->stopping);
    if (!pass.admitted()) {
        // Only the first reason of the run is kept, so a refusal met by a follow-up pass does not
        // hide an earlier clip's failure.
        if (state->run && state->run->failure.isEmpty()) state->run->failure = pass.refusal();
        co_return;
    }
    const QString userId = co_await AccountIdentity::instance().userId();
    if (userId.isEmpty()) co_return;

    HealthItemsRepository repository;
    const std::vector<PendingVoiceDownload> all = co_await repository.pendingVoiceDownloads();
    if (all.empty()) co_return;
    // Counted before the filter below: 100 rows of which 3 are skipped still make a full batch, as
    // more rows may lie behind them.
    const bool full = int(all.size()) >= kBatchSize;
    std::vector<PendingVoiceDownload> pending;
    QStringList uuids;
    for (const PendingVoiceDownload &clip : all) {
        // The uuid becomes part of a file name, so its shape is checked before it gets near a
        // path. The row is not changed and stays pending.
        if (!isUuidShaped(clip.uuid)) {
            logDownload(QStringLiteral("check-in %1 has an id unfit for a file name; skipped").arg(clip.id));
            continue;
        }
        // The list also holds failures of on-demand fetches made during this run, as both routes
        // note them in the same place.
        if (state->failedThisRun.count(clip.uuid)) continue;
        pending.push_back(clip);
        uuids.push_back(clip.uuid);
    }
    if (pending.empty()) co_return;

    const std::optional<std::map<QString, QString>> urls = co_await _presignBatch(state, userId, uuids);
    // The pause or the gate's stop may have come while the request was awaited, so both are looked
    // at again before any transfer starts. Leaving here adds nothing to the run's counts.
    if (!urls || urls->empty() || *state->stopping || pass.stopping()) co_return;
    QString folder;
    try {
        folder = _voiceClipDir();
    } catch (const UnsafeFolderError &) {
        co_return;  // logged; the clips stay pending
    }

    auto fetched = std::make_shared<int>(0);
    // Keeps the first exception so that one clip's database error does not cut off the others; it
    // is thrown again at the end of the pass.
    auto firstError = std::make_shared<std::exception_ptr>();
    // Captures nothing and takes all it needs as parameters, because a coroutine copies its
    // parameters into its own frame, while captures would live in the lambda object.
    auto one = [](std::shared_ptr<State> state, PendingVoiceDownload clip, QString url, QString folder,
                  std::shared_ptr<int> fetched, std::shared_ptr<std::exception_ptr> error) -> QCoro::Task<> {
        try {
            const std::optional<QString> path = co_await _downloadAndSniff(state, url, folder, clip.uuid);
            // No path means that the transfer or the check failed; the row is left as it was.
            if (!path) co_return;
            HealthItemsRepository rows;
            co_await rows.markVoiceClipDownloaded(clip.id, *path);
            // Reached only after the row is written: a clip whose file arrived but whose row could
            // not be updated counts as failed.
            ++*fetched;
        } catch (...) {
            if (!*error) *error = std::current_exception();
        }
    };
    // Tasks start at once; awaiting them in turn waits for all.
    std::vector<QCoro::Task<>> tasks;
    std::vector<QString> attempted;
    for (const PendingVoiceDownload &clip : pending) {
        const auto url = urls->find(clip.uuid);
        // A uuid the answer leaves out is neither attempted nor failed, and its row stays pending.
        if (url == urls->end()) continue;
        attempted.push_back(clip.uuid);
        tasks.push_back(one(state, clip, url->second, folder, fetched, firstError));
    }
    {
        // A deletion of another process cancels them, as this process's own pause does.
        const CloudStopWatch watch(pass, [state] {
            if (state->client) state->client->cancelAll();
        });
        // `one` catches everything, so no await here throws and leaves the remaining tasks
        // unawaited. The loop stays inside the watch's block so that a stop can cancel transfers
        // until the last one has ended.
        for (auto &task : tasks) co_await std::move(task);
    }

    if (state->run) {
        DownloadRunResult &run = *state->run;
        run.attempted += int(attempted.size());
        run.fetched += *fetched;
        // With 10 attempted and 8 fetched, 2 are added here, whether the transfer, the check or
        // the row update failed.
        run.failed += int(attempted.size()) - *fetched;
        for (const QString &uuid : attempted) {
            // Goes through the clips in batch order, so the reason kept is that of the first
            // failed clip in the batch, not of the first to fail in time.
            const auto why = state->failedThisRun.find(uuid);
            if (run.failure.isEmpty() && why != state->failedThisRun.end()) run.failure = why->second;
        }
    }
    state->restored.add(*fetched);
    // Another pass only when this one made room: a batch that fetched nothing would come back whole.
    if (full && *fetched > 0) state->fullBatch = true;
    // Comes last, so the totals and the count signal already cover the clips that did succeed.
    if (*firstError) std::rethrow_exception(*firstError);
}

QCoro::Task<bool> VoiceDownloadEngine::downloadOne(std::int64_t observationId)
{
    // A local copy keeps the state alive across the awaits below, even if the engine is destroyed
    // meanwhile.
    auto state = _state;
    if (!state->base || *state->stopping) co_return false;
    const CloudPass pass = co_await CloudGate::enter(QStringLiteral("voice download"), state->stopping);
    if (!pass.admitted()) co_return false;
    const QString userId = co_await AccountIdentity::instance().userId();
    if (userId.isEmpty()) co_return false;
    HealthItemsRepository repository;
    const std::optional<PendingVoiceDownload> clip = co_await repository.offloadedVoiceClip(observationId);
    if (!clip || !isUuidShaped(clip->uuid)) co_return false;
    // Uses the batch request with a single uuid, so both routes read the same kind of answer.
    const std::optional<std::map<QString, QString>> urls = co_await _presignBatch(state, userId, {clip->uuid});
    if (!urls) co_return false;
    const auto url = urls->find(clip->uuid);
    if (url == urls->end()) co_return false;
    QString folder;
    try {
        folder = _voiceClipDir();
    } catch (const UnsafeFolderError &) {
        co_return false;  // logged
    }
    std::optional<QString> path;
    {
        const CloudStopWatch watch(pass, [state] {
            if (state->client) state->client->cancelAll();
        });
        path = co_await _downloadAndSniff(state, url->second, folder, clip->uuid);
    }
    if (!path) co_return false;
    // There is no catch around this: a database error reaches the caller, and the restored count
    // is not raised.
    co_await repository.markVoiceClipDownloaded(clip->id, *path);
    state->restored.add(1);
    co_return true;
}

QCoro::Task<std::optional<std::map<QString, QString>>>
VoiceDownloadEngine::_presignBatch(std::shared_ptr<State> state, QString userId, QStringList uuids)
{
    try {
        Json ids = Json::array();
        for (const QString &uuid : uuids) ids.push_back(uuid.toStdString());
        Json body = Json::object();
        body["user_id"] = userId.toStdString();
        body["observation_ids"] = std::move(ids);
        const HttpResponse response =
            co_await _dioClient(*state).postJson(QUrl(*state->base + QStringLiteral("/voice/presign-batch/")), std::move(body));
        // An error status arrives as an ordinary response and is tested here; exceptions are
        // handled below. Both end as nullopt, which differs from an empty map, the answer of a
        // service that had no address to give.
        if (!response.ok()) {
            logDownload(QStringLiteral("presign-batch refused (status %1): %2").arg(response.status).arg(response.bodyForLog()));
            co_return std::nullopt;
        }
        const std::optional<Json> answer = response.json();
        if (!answer || !answer->is_object()) co_return std::nullopt;
        const auto found = answer->find("urls");
        if (found == answer->end() || !found->is_object()) co_return std::nullopt;
        std::map<QString, QString> urls;
        for (auto it = found->begin(); it != found->end(); ++it) {
            // A value that is not a string is kept as its JSON text: null becomes the address
            // "null", so the clip counts as attempted and `_downloadOne` judges the address.
            const QString value = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
            urls[QString::fromStdString(it.key())] = value;
        }
        co_return urls;
    } catch (const std::exception &e) {
        logDownload(QStringLiteral("presign-batch failed: %1").arg(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> VoiceDownloadEngine::_downloadAndSniff(std::shared_ptr<State> state, QString url,
                                                                           QString folder, QString uuid)
{
    if (!isUuidShaped(uuid)) co_return std::nullopt;
    // One transfer per clip at a time: a second caller shares the one under way (the two
    // would otherwise write the same ".part" file).
    auto &slotRef = state->inFlight[uuid];
    if (!slotRef) slotRef = std::make_shared<SharedRequest<std::optional<QString>>>();
    // Copies the pointer, because `slotRef` refers into the map and would dangle if another caller
    // erased the entry during the await. A caller that joins gets the result of the first caller's
    // address and folder.
    auto shared = slotRef;
    const std::optional<QString> path = co_await shared->run([state, url, folder, uuid]() -> QCoro::Task<std::optional<QString>> {
        // `_downloadOne` gets the uuid back from this name, so it has to stay the uuid plus one
        // suffix.
        const QString part = QDir(folder).filePath(uuid + QStringLiteral(".part"));
        // The download makes its ".part" new (never through a link): one an earlier attempt left
        // goes first, a link in its place is removed itself.
        if (const int dir = openOwnFolder(folder); dir >= 0) {
            removeNameAt(dir, uuid + QStringLiteral(".part"), false);
            ::close(dir);
        }
        if (!co_await _downloadOne(state, url, part)) co_return std::nullopt;
        // Only a file that is a clip may replace the link: a 200 can carry a login page.
        const std::string problem = co_await ComputeLane::instance().run([part] { return clipFileProblem(part); });
        if (!problem.empty()) {
            noteFailure(*state, uuid, QStringLiteral("the download is not a clip (%1); discarded").arg(QString::fromStdString(problem)));
            QFile::remove(part);
            co_return std::nullopt;
        }
        // The file has passed the clip check by now, so the first bytes only choose the suffix:
        // "audio/opus" gives ".opus", anything else ".wav".
        const QString type = clipContentType(readFileHead(part));
        const QString final =
            QDir(folder).filePath(uuid + (type == QLatin1String("audio/opus") ? QStringLiteral(".opus") : QStringLiteral(".wav")));
        // Replaces whatever has the name (a link itself, never its target).
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(final).constData()) != 0) {
            noteFailure(*state, uuid, QStringLiteral("cannot rename the download; discarded"));
            QFile::remove(part);
            co_return std::nullopt;
        }
        co_return final;
    });
    const auto it = state->inFlight.find(uuid);
    // The entry is looked up afresh, since another sharer may have removed or replaced it during
    // the await. It is erased only if it is still this request and idle; otherwise a newer
    // transfer would lose its entry and a third caller could start a second one.
    if (it != state->inFlight.end() && it->second == shared && !shared->pending()) state->inFlight.erase(it);
    co_return path;
}

QCoro::Task<bool> VoiceDownloadEngine::_downloadOne(std::shared_ptr<State> state, QString url, QString path)
{
    // "<uuid>.part" gives back "<uuid>", the key under which the failure is noted.
    const QString uuid = QFileInfo(path).completeBaseName();
    const QUrl address(url);
    if (!isAcceptedTransferUrl(address)) {
        noteFailure(*state, uuid, QStringLiteral("download address is not http(s) (or plain http off loopback); ignored"));
        co_return false;
    }
    try {
        // The bounds are read as each transfer starts, so a change applies to later clips and not
        // to those under way.
        const HttpResponse response = co_await _dioClient(*state).getToFile(address, path, {}, state->clipBounds);
        if (response.ok()) co_return true;
        // The address goes through `redactedUrl` because a presigned address is itself the
        // permission to fetch the file.
        noteFailure(*state, uuid, QStringLiteral("storage refused %1 (status %2)").arg(redactedUrl(address)).arg(response.status));
    } catch (const std::exception &e) {
        noteFailure(*state, uuid, QStringLiteral("download failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // The client removes what a failed transfer wrote; a refused answer's body is ours to drop.
    QFile::remove(path);
    co_return false;
}

QString VoiceDownloadEngine::_voiceClipDir()
{
    // Throws UnsafeFolderError for a folder it will not use; both callers catch that and leave the
    // clip pending.
    return ensureAppFolder(AppFolder::voiceClips);
}

HttpClient &VoiceDownloadEngine::_dioClient(State &state)
{
    // Made at the first request and then kept, so one `cancelAll` reaches the transfers of passes
    // and on-demand fetches alike. Until then the pointer is null, which is why the cancelling
    // code tests it.
    if (!state.client) {
        state.client = std::make_unique<HttpClient>(HttpClientOptions{
            HttpTimeouts{std::nullopt, 30s, 60s}, HttpStatusRule::everyStatus, {}, {&AuthInterceptor::instance()}});
    }
    return *state.client;
}
