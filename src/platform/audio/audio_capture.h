// SPDX-License-Identifier: MIT
// The microphone capture facility: a stream of 16-kHz mono signed 16-bit little-endian PCM
// chunks, with stop, cancel, a permission query and input-device listing by id and label.
// `create()` picks the implementation: a WAV file streamed as if it were the microphone when
// VELSA_CAPTURE_WAV names one (or the CLI set a file source), else the program's microphone
// (Qt Multimedia's, which the programs with screens set with `setMicrophone`; without one, no
// input device). A
// ":"-separated list in VELSA_CAPTURE_WAV gives the n-th capture start of the process the n-th
// file (later starts reuse the last). VELSA_MIC_PERMISSION=denied refuses every capture.
// Loop-affine: chunks and errors are delivered on the event loop, in capture order.
#pragma once

#include "utils/audio/audio_format.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// One input device as the capture facility lists it.
struct MicDevice {
    QString id;
    QString label;

    bool operator==(const MicDevice &) const = default;
};

// Passed at every start. Only 16000 Hz, 1 channel, signed 16-bit is produced.
struct CaptureConfig {
    int sampleRateHz = pcm::kSampleRateHz;
    int channels = 1;
    int bitRate = 128000;
    std::optional<QString> deviceId;  // none = system default
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    bool pauseOnInterruption = true;
    int bufferBytes = 4096;
};

// The start found no input device to open (none listed, or no sound server at all).
class NoInputDeviceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AudioCapture
{
public:
    using ChunkHandler = std::function<void(const QByteArray &chunk)>;
    using ErrorHandler = std::function<void(const QString &message)>;
    using Factory = std::function<std::unique_ptr<AudioCapture>()>;
    // The running stream moved to another input and the capture goes on there (the device
    // removed and another microphone took over, or the stream moved on the sound server).
    using InputChangedHandler = std::function<void(const MicDevice &from, const MicDevice &to)>;

    virtual ~AudioCapture() = default;

    // True only when capture is plainly allowed.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Throws std::runtime_error when the devices cannot be listed.
    virtual QCoro::Task<std::vector<MicDevice>> listInputDevices() = 0;
    // Starts the stream; chunks go to onChunk until stop or cancel. Throws NoInputDeviceError
    // when there is no device to open, std::runtime_error when the stream cannot be opened. A
    // later failure (the device lost: a pulled USB microphone, a killed stream, the stream moved
    // to a monitor when the device went) goes to onError once; no chunk follows it, and the
    // owner stops the capture.
    virtual QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) = 0;
    // Ends the stream; no chunk is delivered afterwards. Harmless when not recording.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> cancel() = 0;
    virtual bool isRecording() const = 0;
    // Where a running capture reports a change of input it goes on after, on the event loop; a
    // change that leaves no microphone (the device gone, only a monitor of an output or nothing
    // in its place) is a failure and goes to onError instead. Kept across starts.
    void setInputChangedHandler(InputChangedHandler handler) { _onInputChanged = std::move(handler); }

    // The implementation for this process (see the header comment).
    static std::unique_ptr<AudioCapture> create();
    // The microphone `create()` opens when no file stands in for it.
    static void setMicrophone(Factory factory);
    // The CLI's choice of a file source (path, speed factor; 0 = as fast as possible); it
    // overrides VELSA_CAPTURE_WAV. None restores the default.
    static void setFileSource(std::optional<QString> wavPath, double speed = 1.0);
    // `inner` with its permission refused: no stream opens (VELSA_MIC_PERMISSION=denied).
    static std::unique_ptr<AudioCapture> refusingPermission(std::unique_ptr<AudioCapture> inner);
    // The next start of a file-list capture streams the first file again (tests).
    static void resetCaptureStartsForTest();

protected:
    void _inputChanged(const MicDevice &from, const MicDevice &to) const
    {
        if (_onInputChanged) _onInputChanged(from, to);
    }

private:
    InputChangedHandler _onInputChanged;
};
