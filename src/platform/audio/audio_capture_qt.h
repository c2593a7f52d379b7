// SPDX-License-Identifier: MIT
// The microphone through Qt Multimedia (QAudioSource, PulseAudio on Linux): 16 kHz mono
// signed 16-bit, a 4096-byte stream buffer, devices listed from QMediaDevices by id and
// description. Without a sound server nothing of Qt Multimedia is touched (sound_server.h): the
// list is empty and start fails with NoInputDeviceError, and a server started later is found at
// the next start. A stream that dies under it (the device pulled, the stream killed by the
// server: Qt then reads nothing and sets no error) is noticed when no audio arrives for
// kStallMs and reported once through onError. Where the server moves the stream (its device
// removed, a new microphone taking over) is followed on the server itself (pulse_input_route.h)
// and decided by input_change.h: another microphone is logged with both names and reported to
// the input-changed handler; a device gone with only a monitor of an output or nothing in its
// place fails the capture as a stopped microphone, and the monitor's audio is not delivered.
#pragma once

#include "platform/audio/audio_capture.h"
#include "platform/audio/input_change.h"

#include <QAudioSource>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class PulseInputRoute;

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
    // The running stream was found on the sound server, so a move of it will be seen (tests).
    bool followingRoute() const;

private:
    void _release();
    void _fail(const QString &message);
    void _checkStall();
    void _onRouteChanged(const InputChange &change);

    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _io;
    std::unique_ptr<PulseInputRoute> _route;  // while recording: where the server routes the stream
    QString _deviceId;
    QString _deviceLabel;
    ErrorHandler _onError;
    bool _failed = false;
    QElapsedTimer _sinceAudio;
    QTimer _watchdog;
};
