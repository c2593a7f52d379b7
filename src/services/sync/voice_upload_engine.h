// SPDX-License-Identifier: MIT
// Copies each check-in's clip file once to the cloud's file storage: a presigned address from
// the service ("/voice/presign/"), then a streamed PUT, then the upload is recorded on the row
// (which queues the check-in, so its next document carries the clip block). Runs only while
// sync is on; passes are single-flight, at most 20 clips each, oldest first. A pass ends at the
// first request that gets no answer (a time-out, no connection) or a refusal that is not about
// its clip alone; the clips after it stay pending for the next request. A pass that uploaded
// anything requests one sync at its end.
#pragma once

#include "platform/http/http_client.h"
#include "utils/async/async.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class HttpClient;
class HealthItemsRepository;
struct PendingVoiceUpload;

// How the last pass ended.
struct UploadPassResult {
    // "done" (every clip tried was recorded), "failed" (some stay pending), "nothing_pending",
    // "sync_off", "no_user", "unconfigured", "stopped" (not run: an account deletion, or the
    // identity gone; `failure` says which).
    QString outcome;
    int attempted = 0;
    int uploaded = 0;   // recorded as uploaded (a missing or empty file too)
    QString failure{};  // why the first clip that stays pending failed, else empty
};

class VoiceUploadEngine
{
public:
    static VoiceUploadEngine &instance();
    static void resetInstanceForTest();

    VoiceUploadEngine();
    ~VoiceUploadEngine();

    // The service base address (one trailing "/" removed; empty leaves it unconfigured).
    void configure();
    void configure(const QString &baseAddress);
    // The client's time-outs from now on (tests use short ones); by default no connect
    // time-out of its own, send 900 s, receive 60 s.
    void setTimeouts(HttpTimeouts timeouts);

    // Runs a pass, or while one runs asks for one follow-up pass; ends when a pass that began
    // after this call has ended, with that pass's error. The PUT carries the presign answer's
    // "content_type" only when it is a media type (`isMediaType`), else the clip's own type.
    QCoro::Task<> requestUpload();
    bool running() const;
    // The account deletion: the pass under way ends after its current request (no further
    // clip is tried) and no pass begins until `resume`; ends when no pass runs.
    QCoro::Task<> pause();
    void resume();
    std::optional<UploadPassResult> lastPass() const;

    struct Presigned {
        QString url;
        QString contentType;
    };
    struct State;

    static QCoro::Task<> _drainOnce(std::shared_ptr<State> state);
    static QCoro::Task<bool> _uploadOne(std::shared_ptr<State> state, HealthItemsRepository &repository,
                                        PendingVoiceUpload pending, QString userId);
    static QCoro::Task<std::optional<Presigned>> _presign(std::shared_ptr<State> state, qint64 bytes,
                                                          QString contentType, QString uuid, QString userId);
    static QCoro::Task<bool> _putToS3(std::shared_ptr<State> state, qint64 bytes, QString contentType,
                                      QString file, QString url);
    static HttpClient &_dioClient(State &state);

private:
    std::shared_ptr<State> _state;
    SingleFlight _flight;
};
