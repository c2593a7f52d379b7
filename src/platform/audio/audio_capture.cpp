// SPDX-License-Identifier: MIT
#include "platform/audio/audio_capture.h"

#include "platform/audio/audio_capture_file.h"

#include <QStringList>

#include <stdexcept>

namespace {
struct FileSource {
    QString path;
    double speed = 1.0;
};
std::optional<FileSource> &fileSource()
{
    static std::optional<FileSource> source;
    return source;
}
// File-list captures get a pointer to this count, so the position in the list carries over from
// one capture object to the next.
int &captureStarts()
{
    static int starts = 0;
    return starts;
}
AudioCapture::Factory &microphone()
{
    static AudioCapture::Factory factory;
    return factory;
}

// A program without a microphone layer: no input device to open.
class NoMicrophone : public AudioCapture
{
public:
    // Permission is granted so that the missing device shows up in `start` as
    // `NoInputDeviceError`, not as a refusal.
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override { co_return std::vector<MicDevice>(); }
    QCoro::Task<> start(CaptureConfig, ChunkHandler, ErrorHandler) override
    {
        throw NoInputDeviceError("no microphone in this program");
        // Never reached, but it makes the function a coroutine: the exception travels in the task
        // to whoever awaits it instead of leaving the call itself.
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> cancel() override { co_return; }
    bool isRecording() const override { return false; }
};

// VELSA_MIC_PERMISSION=denied: permission is refused and no stream opens.
class DeniedAudioCapture : public AudioCapture
{
public:
    explicit DeniedAudioCapture(std::unique_ptr<AudioCapture> inner) : _inner(std::move(inner)) {}

    QCoro::Task<bool> hasPermission() override { co_return false; }
    // Devices can still be listed while permission is refused; this is the one call passed on to
    // `_inner`.
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override { co_return co_await _inner->listInputDevices(); }
    QCoro::Task<> start(CaptureConfig, ChunkHandler, ErrorHandler) override
    {
        throw std::runtime_error("microphone permission denied");
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> cancel() override { co_return; }
    bool isRecording() const override { return false; }

private:
    std::unique_ptr<AudioCapture> _inner;
};

std::unique_ptr<AudioCapture> createUnchecked()
{
    if (fileSource()) return std::make_unique<FileAudioCapture>(fileSource()->path, fileSource()->speed);
    const QString env = qEnvironmentVariable("VELSA_CAPTURE_WAV");
    if (!env.isEmpty()) {
        // Empty parts are skipped: "a.wav::b.wav" gives two files, while ":" gives none and falls
        // through to the microphone.
        const QStringList paths = env.split(u':', Qt::SkipEmptyParts);
        if (paths.size() > 1) return std::make_unique<FileListAudioCapture>(paths, 1.0, FileListAudioCapture::AfterLast::repeatLast, &captureStarts());
        if (paths.size() == 1) return std::make_unique<FileAudioCapture>(paths.first(), 1.0);
    }
    if (microphone()) return microphone()();
    return std::make_unique<NoMicrophone>();
}
} // namespace

void AudioCapture::setMicrophone(Factory factory)
{
    microphone() = std::move(factory);
}

void AudioCapture::resetCaptureStartsForTest()
{
    captureStarts() = 0;
}

void AudioCapture::setFileSource(std::optional<QString> wavPath, double speed)
{
    if (wavPath) {
        fileSource() = FileSource{*wavPath, speed};
    } else {
        fileSource().reset();
    }
}

std::unique_ptr<AudioCapture> AudioCapture::create()
{
    std::unique_ptr<AudioCapture> capture = createUnchecked();
    // Checked after the source is chosen, so a file source is refused just like a real microphone.
    if (qEnvironmentVariable("VELSA_MIC_PERMISSION") == QLatin1String("denied")) return refusingPermission(std::move(capture));
    return capture;
}

std::unique_ptr<AudioCapture> AudioCapture::refusingPermission(std::unique_ptr<AudioCapture> inner)
{
    return std::make_unique<DeniedAudioCapture>(std::move(inner));
}
