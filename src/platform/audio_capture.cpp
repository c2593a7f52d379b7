// SPDX-License-Identifier: MIT
#include "platform/audio_capture.h"

#include "platform/audio_capture_file.h"
#include "platform/audio_capture_qt.h"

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
} // namespace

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
    if (fileSource()) return std::make_unique<FileAudioCapture>(fileSource()->path, fileSource()->speed);
    const QString env = qEnvironmentVariable("VELSA_CAPTURE_WAV");
    if (!env.isEmpty()) return std::make_unique<FileAudioCapture>(env, 1.0);
    return std::make_unique<QtAudioCapture>();
}
