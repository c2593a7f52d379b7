// SPDX-License-Identifier: MIT
// Brings back clip files that are in the cloud but not on this machine: one presign-batch
// request ("/voice/presign-batch/") for up to 100 check-ins (newest first), parallel GETs into
// "voice_clips/<uuid>.part" (owner-only), each file then checked to decode (else discarded,
// the clip stays pending), named ".opus" (clip container) or ".wav" by its first bytes and
// recorded on its row. Independent of the sync switch; passes are
// single-flight and a full batch asks for one more. `downloadOne` fetches one check-in's clip
// on demand (a pruned one too) and shares a transfer of the same clip already under way.
#pragma once

#include "utils/async/async.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class HttpClient;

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

class VoiceDownloadEngine
{
public:
    static constexpr int kBatchSize = 100;

    static VoiceDownloadEngine &instance();
    static void resetInstanceForTest();

    VoiceDownloadEngine();
    ~VoiceDownloadEngine();

    void configure();
    void configure(const QString &baseAddress);

    QCoro::Task<> requestDownload();
    // True when the check-in's clip is now on disk and recorded.
    QCoro::Task<bool> downloadOne(std::int64_t observationId);
    bool running() const;

    ClipCountNotifier &restoredCount();

    struct State;

    static QCoro::Task<> _drainOnce(std::shared_ptr<State> state);
    static QCoro::Task<std::optional<std::map<QString, QString>>> _presignBatch(std::shared_ptr<State> state, QString userId,
                                                                                QStringList uuids);
    // The clip's final path, or none. A transfer of the same uuid under way is shared.
    static QCoro::Task<std::optional<QString>> _downloadAndSniff(std::shared_ptr<State> state, QString url, QString folder,
                                                                 QString uuid);
    static QCoro::Task<bool> _downloadOne(std::shared_ptr<State> state, QString url, QString path);
    static QString _voiceClipDir();
    static HttpClient &_dioClient(State &state);

private:
    std::shared_ptr<State> _state;
    SingleFlight _flight;
};
