// SPDX-License-Identifier: MIT
// One microphone stream per session: PCM chunks are broadcast to the session's listeners
// (asynchronously, in capture order, with the capture's failure and its changes of input device;
// chunk_broadcast.h) and appended to
// "recordings/conv_<epoch ms>.pcm" (raw_capture_file.h); the stop keeps only the speech window
// as "conv_<epoch ms>.opus" and deletes the raw file. The clip is encoded while the audio is
// captured (live_clip_encoder.h), so the stop encodes only the last stretch. A recording keeps at most 45 minutes of
// audio, whatever feeds it (microphone, WAV file, command line): later chunks are dropped. Also
// the face of the process-wide microphone choice (microphone_choice.h). Loop-affine.
#pragma once

#include "platform/audio/audio_capture.h"
#include "utils/audio/audio_format.h"
#include "services/voice/chunk_broadcast.h"
#include "services/voice/live_clip_encoder.h"
#include "services/voice/raw_capture_file.h"
#include "services/vad/speech_window.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The handle of a started recording.
struct RecordingSession {
    std::shared_ptr<ChunkBroadcast> stream;
};

class AudioRecordingService
{
public:
    // The facility for instances made without one (and for the process-wide device look-ups).
    static void setDefaultCaptureFactory(AudioCapture::Factory factory);
    static AudioCapture::Factory defaultCaptureFactory();

    AudioRecordingService();
    explicit AudioRecordingService(std::unique_ptr<AudioCapture> capture);
    ~AudioRecordingService();
    AudioRecordingService(const AudioRecordingService &) = delete;
    AudioRecordingService &operator=(const AudioRecordingService &) = delete;

    // Deletes the raw capture files no running recorder holds (a crash or a kill leaves them);
    // called at start-up. The number deleted, with a log line when there were any.
    static int removeOrphanedRawCaptures();

    QCoro::Task<bool> ensureMicrophonePermission();
    // Throws when the folder, the raw file or the capture stream cannot be opened.
    QCoro::Task<RecordingSession> startStreamingRecording();
    // round(bytes / 32) while receiving, else the whole duration of the last stopped session.
    std::int64_t recordedDurationMs() const;
    // True once the session holds pcm::kMaxRecordingMs: the owner should end it.
    bool reachedMaxDuration() const { return _byteCount >= pcm::kMaxRecordingBytes; }
    // The capture stream is running (a file capture stops by itself at the file's end).
    bool isCapturing() const { return _capture && _capture->isRecording(); }
    // The speech found so far in the running session (its first segment's start and its latest
    // segment's end), so the clip can be encoded while listening. Ignored without a session.
    void speechSoFar(SpeechWindow window);
    // The stored clip's path (owner-only); none when no session was open. Audio the raw file
    // could not take (a full disk) was kept in memory and is encoded too. On a failure to read,
    // encode or write, the session's files are deleted and the error reaches the caller.
    QCoro::Task<std::optional<QString>> stopRecording(std::optional<SpeechWindow> window);
    // Stops the capture and deletes the session's files.
    QCoro::Task<> cancelRecording();
    // Stops a running capture and closes everything, keeping both files.
    QCoro::Task<> dispose();

    QCoro::Task<std::vector<MicDevice>> listInputDevices();
    static QCoro::Task<std::optional<MicDevice>> selectedInputDevice();
    static QCoro::Task<> setInputDevice(std::optional<MicDevice> device);
    static QCoro::Task<> setInputDeviceById(std::optional<QString> id);
    // Forgets the in-memory choice so the next read goes to the file again (tests).
    static void resetDeviceChoiceForTest();

    std::optional<QString> rawPath() const { return _rawPath; }
    std::optional<QString> clipPath() const { return _clipPath; }

private:
    friend struct AudioRecordingServiceTestPeer;
    // Bytes [2s, 2e) of a capture of `totalBytes` for the window clamped to it; [0, totalBytes)
    // when the window is empty or covers the whole capture.
    static std::pair<std::int64_t, std::int64_t> _speechByteRange(std::int64_t totalBytes, const SpeechWindow &window);
    // Those bytes of `raw`.
    static QByteArray _cropPcmToSampleRange(const QByteArray &raw, const SpeechWindow &window);

    QCoro::Task<std::optional<QString>> _resolveInputDevice();
    void _cleanupStreamingArtifacts(bool deleteFiles);
    void _cancelCaptureSubscription() { ++_captureGeneration; }

    std::unique_ptr<AudioCapture> _capture;
    quint64 _captureGeneration = 0;  // a chunk handler of an older generation drops its chunks
    std::shared_ptr<ChunkBroadcast> _broadcast;
    std::shared_ptr<RawCaptureFile> _rawFile;
    std::shared_ptr<LiveClipEncoder> _encoder;
    std::optional<QString> _rawPath;
    std::optional<QString> _clipPath;
    std::int64_t _byteCount = 0;
    std::int64_t _keptDurationMs = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
