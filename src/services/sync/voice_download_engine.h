// SPDX-License-Identifier: MIT
// Brings back clip files that are in the cloud but not on this machine: one presign-batch
// request ("/voice/presign-batch/") for up to 100 check-ins (newest first), parallel GETs
// streamed into "voice_clips/<uuid>.part" (owner-only) under the clip bounds, each file then
// checked to be a clip (else discarded, the clip stays pending), named ".opus" (clip
// container) or ".wav" by its first bytes and recorded on its row. A failed clip leaves no
// ".part" behind. Independent of the sync switch; passes are single-flight and a full batch
// asks for one more; a clip that failed is not tried again in the same run. `downloadOne`
// fetches one check-in's clip on demand (a pruned one too) and shares a transfer of the same
// clip already under way.
#pragma once

#include "platform/http/http_client.h"
#include "utils/async/async.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

// The number of clips fetched since the process started; `changed` once per pass that fetched
// at least one clip and once per successful on-demand fetch.
class ClipCountNotifier : public QObject
{
    Q_OBJECT
public:
    int value() const { return _value; }
    void add(int n);

Q_SIGNALS:
    void changed(int value);

private:
    int _value = 0;
};

// What the last run (a pass and the passes it asked for) did with the clips it tried.
struct DownloadRunResult {
    int attempted = 0;  // clips the service gave an address for
    int fetched = 0;
    int failed = 0;     // attempted and not fetched: they stay pending
    QString failure{};  // why the first of them failed
};

class VoiceDownloadEngine
{
public:
    static constexpr int kBatchSize = 100;
    // The largest clip file taken: a 45-minute check-in (the longest a session records) coded
    // at 32 kb/s makes about 11 MB (10.8 MB of Opus packets, 0.27 MB of their 2-byte lengths;
    // measured: 9.6 MB for 45 minutes of speech, 8.7 MB of white noise); twice that, rounded
    // up, leaves room for VBR. Onboarding answers are WAV files of 45 s at most (1.4 MB).
    static constexpr qint64 kMaxClipBytes = 24 * 1024 * 1024;
    // A clip download: at most kMaxClipBytes, 15 minutes in all (the largest clip at 224 kb/s),
    // and at least 128 KiB in every 30 s (35 kb/s), so a drip is given up within a minute.
    static HttpBounds defaultClipBounds();

    static VoiceDownloadEngine &instance();
    static void resetInstanceForTest();

    VoiceDownloadEngine();
    ~VoiceDownloadEngine();

    void configure();
    void configure(const QString &baseAddress);

    // Bounds of every clip download from now on (tests use small ones).
    void setClipBounds(HttpBounds bounds);

    QCoro::Task<> requestDownload();
    // True when the check-in's clip is now on disk and recorded.
    QCoro::Task<bool> downloadOne(std::int64_t observationId);
    bool running() const;
    std::optional<DownloadRunResult> lastRun() const;
    // The account deletion: cancels the transfers under way and begins no pass until
    // `resume`; ends when no pass runs.
    QCoro::Task<> pause();
    void resume();

    ClipCountNotifier &restoredCount();

    struct State;

    static QCoro::Task<> _drainOnce(std::shared_ptr<State> state);
    static QCoro::Task<std::optional<std::map<QString, QString>>> _presignBatch(std::shared_ptr<State> state, QString userId,
                                                                                QStringList uuids);
    // The clip's final path, or none. A transfer of the same uuid under way is shared.
    static QCoro::Task<std::optional<QString>> _downloadAndSniff(std::shared_ptr<State> state, QString url, QString folder,
                                                                 QString uuid);
    // True when the file at `path` holds a 2xx answer's body; on false no file is left there
    // and the reason is logged and kept as the clip's failure of this run.
    static QCoro::Task<bool> _downloadOne(std::shared_ptr<State> state, QString url, QString path);
    static QString _voiceClipDir();
    static HttpClient &_dioClient(State &state);

private:
    std::shared_ptr<State> _state;
    SingleFlight _flight;
};
