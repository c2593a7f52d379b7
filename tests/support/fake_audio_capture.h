// SPDX-License-Identifier: MIT
// A scripted capture facility: the test pushes chunks, sets the device list and the answers.
#pragma once

#include "platform/audio/audio_capture.h"

#include <stdexcept>

class FakeAudioCapture : public AudioCapture
{
public:
    struct Script {
        bool permission = true;
        int permissionChecks = 0;
        std::vector<MicDevice> devices;
        bool listingFails = false;
        bool startFails = false;
        bool noDevice = false;  // start throws NoInputDeviceError
        std::optional<CaptureConfig> lastConfig;
        bool recording = false;
        int stops = 0;
        int cancels = 0;
        ChunkHandler onChunk;
        ErrorHandler onError;
        InputChangedHandler onInputChanged;  // the capture's, while it records
    };

    explicit FakeAudioCapture(std::shared_ptr<Script> script) : _script(std::move(script)) {}
    ~FakeAudioCapture() override { _script->onInputChanged = nullptr; }

    QCoro::Task<bool> hasPermission() override
    {
        ++_script->permissionChecks;
        co_return _script->permission;
    }
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override
    {
        if (_script->listingFails) throw std::runtime_error("listing failed");
        co_return std::vector<MicDevice>(_script->devices);
    }
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override
    {
        if (_script->noDevice) throw NoInputDeviceError("no audio input device");
        if (_script->startFails) throw std::runtime_error("stream failed");
        _script->lastConfig = config;
        _script->recording = true;
        _script->onChunk = std::move(onChunk);
        _script->onError = std::move(onError);
        _script->onInputChanged = [this](const MicDevice &from, const MicDevice &to) { _inputChanged(from, to); };
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++_script->stops;
        _script->recording = false;
        _script->onChunk = nullptr;
        _script->onError = nullptr;
        _script->onInputChanged = nullptr;
        co_return;
    }
    QCoro::Task<> cancel() override
    {
        ++_script->cancels;
        _script->recording = false;
        _script->onChunk = nullptr;
        _script->onInputChanged = nullptr;
        co_return;
    }
    bool isRecording() const override { return _script->recording; }

private:
    std::shared_ptr<Script> _script;
};

// Delivers a chunk as the facility would (no-op when not recording).
inline void pushChunk(FakeAudioCapture::Script &script, const QByteArray &chunk)
{
    if (script.onChunk) script.onChunk(chunk);
}

// The stream fails as the facility reports it (the device lost); no chunk follows.
inline void failStream(FakeAudioCapture::Script &script, const QString &message)
{
    script.onChunk = nullptr;
    if (script.onError) script.onError(message);
}

// The stream goes on through another input device, as the facility reports it.
inline void changeInput(FakeAudioCapture::Script &script, const MicDevice &from, const MicDevice &to)
{
    if (script.onInputChanged) script.onInputChanged(from, to);
}

// n samples of one value as PCM16 bytes.
inline QByteArray constantPcm(qsizetype samples, std::int16_t value)
{
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        out[2 * i] = static_cast<char>(value & 0xff);
        out[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    return out;
}

// n samples counting 0, 1, 2, … (mod 30000), to tell positions apart after a crop.
inline QByteArray rampPcm(qsizetype samples)
{
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        const auto v = static_cast<std::int16_t>(i % 30000);
        out[2 * i] = static_cast<char>(v & 0xff);
        out[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
    return out;
}

// Lets queued deliveries (the chunk broadcast) run.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
