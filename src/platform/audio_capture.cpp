// SPDX-License-Identifier: MIT
#include "platform/audio_capture.h"

#include "platform/audio_capture_file.h"
#include "platform/audio_capture_qt.h"

#include <QStringList>

#include <stdexcept>

namespace {
// Chooses which capture the program records with. create() asks createUnchecked(), which prefers a
// file given to setFileSource, then the WAV paths in VELSA_CAPTURE_WAV, then the Qt microphone,
// and may wrap the result so that permission is refused. The choice is read at creation, so a
// later setFileSource does not change captures that already exist. The file choice and the start
// count are function-level statics shared by the whole process, with no lock around them.
struct FileSource {
    QString path;
    double speed = 1.0;
};
std::optional<FileSource> &fileSource()
{
    static std::optional<FileSource> source;
    return source;
}
int &captureStarts()
{
    static int starts = 0;
    return starts;
}

// Several files: the n-th start of the process streams the n-th file, later starts the last.
class FileListAudioCapture : public AudioCapture
{
public:
    FileListAudioCapture(QStringList paths, double speed) : _paths(std::move(paths)), _speed(speed) {}

    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override
    {
        FileAudioCapture first(_paths.first(), _speed);
        co_return co_await first.listInputDevices();
    }
    QCoro::Task<> start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError) override
    {
        // The count outlives this object, so a new capture goes on with the next file. With three
        // files, starts 0, 1 and 2 take those indexes and start 3 is held at index 2. It rises
        // before the file is read, so a start that fails uses up its turn.
        const int n = captureStarts()++;
        _current = std::make_unique<FileAudioCapture>(_paths.at(std::min<qsizetype>(n, _paths.size() - 1)), _speed);
        co_await _current->start(std::move(config), std::move(onChunk), std::move(onError));
    }
    QCoro::Task<> stop() override
    {
        if (_current) co_await _current->stop();
    }
    QCoro::Task<> cancel() override
    {
        if (_current) co_await _current->cancel();
    }
    bool isRecording() const override { return _current && _current->isRecording(); }

private:
    QStringList _paths;
    double _speed;
    std::unique_ptr<FileAudioCapture> _current;
};

// VELSA_MIC_PERMISSION=denied: permission is refused and no stream opens.
class DeniedAudioCapture : public AudioCapture
{
public:
    explicit DeniedAudioCapture(std::unique_ptr<AudioCapture> inner) : _inner(std::move(inner)) {}

    QCoro::Task<bool> hasPermission() override { co_return false; }
    QCoro::Task<std::vector<MicDevice>> listInputDevices() override { co_return co_await _inner->listInputDevices(); }
    QCoro::Task<> start(CaptureConfig, ChunkHandler, ErrorHandler) override
    {
        // The co_return below makes this a coroutine, so the error is stored in the task and
        // reaches whoever awaits it; without it the throw would leave the call itself.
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
        // Empty parts are dropped: "a.wav::b.wav" gives two files, while ":" gives none and falls
        // through to the Qt microphone.
        const QStringList paths = env.split(u':', Qt::SkipEmptyParts);
        if (paths.size() > 1) return std::make_unique<FileListAudioCapture>(paths, 1.0);
        if (paths.size() == 1) return std::make_unique<FileAudioCapture>(paths.first(), 1.0);
    }
    return std::make_unique<QtAudioCapture>();
}
} // namespace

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
    // Only the exact text "denied" wraps the capture. The inner one is still built, because device
    // listing is passed on to it.
    if (qEnvironmentVariable("VELSA_MIC_PERMISSION") == QLatin1String("denied"))
        return std::make_unique<DeniedAudioCapture>(std::move(capture));
    return capture;
}
