// SPDX-License-Identifier: MIT
// A capture facility that streams a WAV file as the microphone would: 16-kHz mono PCM16 in
// 4096-byte chunks (128 ms each) at `speed` times real time (0 = every chunk on the next loop
// turn). The file's samples are read as mono floats and converted back to 16-bit; its sample
// rate is not converted. The stream ends with the file (later stop/cancel are harmless).
#pragma once

#include "platform/audio_capture.h"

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
