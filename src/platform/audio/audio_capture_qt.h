// SPDX-License-Identifier: MIT
// The microphone through Qt Multimedia (QAudioSource, PulseAudio on Linux): 16 kHz mono
// signed 16-bit, a 4096-byte stream buffer, devices listed from QMediaDevices by id and
// description. Without a sound server the list is empty and start fails cleanly.
#pragma once

#include "platform/audio/audio_capture.h"

#include <QAudioSource>
#include <QPointer>

#include <memory>

class QtAudioCapture : public AudioCapture
{
public:
    QtAudioCapture() = default;
    ~QtAudioCapture() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override;
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> cancel() override { return stop(); }
    bool isRecording() const override { return _source != nullptr; }

private:
    void _release();

    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _io;
};
