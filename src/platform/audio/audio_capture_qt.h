// SPDX-License-Identifier: MIT
// The microphone through Qt Multimedia (QAudioSource, PulseAudio on Linux): 16 kHz mono
// signed 16-bit, a 4096-byte stream buffer, devices listed from QMediaDevices by id and
// description. Without a sound server nothing of Qt Multimedia is touched (sound_server.h): the
// list is empty and start fails with NoInputDeviceError, and a server started later is found at
// the next start. A stream that dies under it (the device pulled, the stream killed by the
// server: Qt then reads nothing and sets no error) is noticed when no audio arrives for
// kStallMs and reported once through onError; a device the server moved the stream away from
// is logged.
#pragma once

#include "platform/audio/audio_capture.h"

#include <QAudioSource>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class QMediaDevices;

class QtAudioCapture : public AudioCapture
{
public:
    // A live 16-kHz stream delivers about every 128 ms; this long without audio is a dead one.
    static constexpr std::chrono::milliseconds kStallMs{3000};

    QtAudioCapture();
    ~QtAudioCapture() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override;
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override { return stop(); }
    bool isRecording() const override { return _source != nullptr; }

private:
    void _release();
    void _fail(const QString &message);
    void _checkStall();
    void _onInputsChanged();

    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _io;
    std::unique_ptr<QMediaDevices> _devices;  // while recording: device changes
    QString _deviceId;
    QString _deviceLabel;
    ErrorHandler _onError;
    bool _failed = false;
    QElapsedTimer _sinceAudio;
    QTimer _watchdog;
};
