// SPDX-License-Identifier: MIT
// A capture facility that streams a WAV file as the microphone would: 16-kHz mono PCM16 in
// 4096-byte chunks (128 ms each) at `speed` times real time (0 = every chunk on the next loop
// turn), a chunk waiting while the compute lane is behind. The file is read a block at a time
// as 16-kHz mono floats (any common rate and channel count is converted; WavFileReader) and
// turned back into 16-bit, so a recording of any length streams in bounded memory. The stream
// ends with the file (later stop/cancel are harmless); a read error mid-stream goes to the
// error handler and ends it.
#pragma once

#include "platform/audio/audio_capture.h"
#include "utils/audio/wav_file_reader.h"

#include <QStringList>
#include <QTimer>

#include <memory>

class FileAudioCapture : public AudioCapture
{
public:
    static constexpr int kChunkBytes = 4096;
    // Jobs queued on the compute lane above which the next chunk waits, retried every few ms.
    static constexpr int kMaxLaneBacklog = 8;
    static constexpr int kBehindRetryMs = 2;

    explicit FileAudioCapture(QString wavPath, double speed = 1.0);
    ~FileAudioCapture() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override;
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    bool isRecording() const override { return _timer.isActive(); }

    // The file as 16-bit PCM bytes, whole (small files: tests, benchmarks); throws
    // std::runtime_error when it is not a readable WAV.
    static QByteArray readPcm16(const QString &wavPath);
    // How many bytes the capture streams of the file, read through once a block at a time;
    // throws as readPcm16.
    static std::int64_t pcm16ByteCount(const QString &wavPath);

private:
    // Reads blocks until a whole chunk is pending or the file ended.
    void _fill();
    void _next();

    QString _path;
    double _speed;
    int _intervalMs = 0;
    std::unique_ptr<WavFileReader> _reader;  // null once the file is read through
    QByteArray _pending;
    qsizetype _offset = 0;
    std::vector<float> _converted;
    ChunkHandler _onChunk;
    ErrorHandler _onError;
    QTimer _timer;
};

// Several files as one microphone: each start streams the next file. Past the last one a start
// streams the last file again (`repeatLast`) or nothing (`nothing`). The starts are counted by
// the capture itself, or by `sharedStarts` when several captures of a process take turns.
class FileListAudioCapture : public AudioCapture
{
public:
    enum class AfterLast {
        repeatLast,
        nothing
    };

    FileListAudioCapture(QStringList paths, double speed, AfterLast afterLast, int *sharedStarts = nullptr);

    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override;
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    bool isRecording() const override { return _current && _current->isRecording(); }

private:
    QStringList _paths;
    double _speed;
    AfterLast _afterLast;
    int _ownStarts = 0;
    int *_starts;
    std::unique_ptr<FileAudioCapture> _current;
};
