// SPDX-License-Identifier: MIT
// A capture facility that streams a WAV file as the microphone would: 16-kHz mono PCM16 in
// 4096-byte chunks (128 ms each) at `speed` times real time (0 = every chunk on the next loop
// turn). The file is read as 16-kHz mono floats (any common rate and channel count is
// converted) and turned back into 16-bit. The stream ends with the file (later stop/cancel are
// harmless).
#pragma once

#include "platform/audio_capture.h"

#include <QStringList>
#include <QTimer>

#include <memory>

class FileAudioCapture : public AudioCapture
{
public:
    static constexpr int kChunkBytes = 4096;

    explicit FileAudioCapture(QString wavPath, double speed = 1.0);
    ~FileAudioCapture() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override;
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override;
    bool isRecording() const override { return _timer.isActive(); }

    // The file as 16-bit PCM bytes; throws std::runtime_error when it is not a readable WAV.
    static QByteArray readPcm16(const QString &wavPath);

private:
    void _next();

    QString _path;
    double _speed;
    QByteArray _pcm;
    qsizetype _offset = 0;
    ChunkHandler _onChunk;
    QTimer _timer;
    quint64 _generation = 0;  // bumped by stop, so a start still decoding gives up
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Several files as one microphone: each start streams the next file. Past the last one a start
// streams the last file again (`repeatLast`) or nothing (`nothing`). The starts are counted by
// the capture itself, or by `sharedStarts` when several captures of a process take turns.
class FileListAudioCapture : public AudioCapture
{
public:
    enum class AfterLast { repeatLast, nothing };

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
