// SPDX-License-Identifier: MIT
#include "platform/audio/audio_capture_qt.h"

#include "utils/diagnostics/log.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <stdexcept>

QtAudioCapture::~QtAudioCapture()
{
    _release();
}

QCoro::Task<bool> QtAudioCapture::hasPermission()
{
    // Linux desktops have no microphone permission prompt: access is granted.
    co_return true;
}

QCoro::Task<std::vector<MicDevice>> QtAudioCapture::listInputDevices()
{
    std::vector<MicDevice> devices;
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        devices.push_back(MicDevice{QString::fromUtf8(d.id()), d.description()});
    co_return devices;
}

QCoro::Task<> QtAudioCapture::start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError)
{
    _release();
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (config.deviceId) {
        for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(d.id()) == *config.deviceId) device = d;
        }
    }
    if (device.isNull()) throw std::runtime_error("no audio input device");
    QAudioFormat format;
    format.setSampleRate(config.sampleRateHz);
    format.setChannelCount(config.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) throw std::runtime_error("input device does not take 16 kHz mono PCM16");
    // Qt's PulseAudio source applies no gain control, echo cancellation or noise suppression.
    _source = std::make_unique<QAudioSource>(device, format);
    _source->setBufferSize(config.bufferBytes);
    QIODevice *io = _source->start();
    if (!io || _source->error() != QAudio::NoError) {
        const int code = static_cast<int>(_source->error());
        _release();
        throw std::runtime_error("audio input failed to open (error " + std::to_string(code) + ")");
    }
    _io = io;
    QObject::connect(io, &QIODevice::readyRead, io, [io, onChunk] {
        const QByteArray chunk = io->readAll();
        if (!chunk.isEmpty()) onChunk(chunk);
    });
    QObject::connect(_source.get(), &QAudioSource::stateChanged, _source.get(), [src = _source.get(), onError](QAudio::State) {
        if (src->error() != QAudio::NoError && src->error() != QAudio::UnderrunError)
            onError(QStringLiteral("audio input error %1").arg(static_cast<int>(src->error())));
    });
    co_return;
}

QCoro::Task<> QtAudioCapture::stop()
{
    _release();
    co_return;
}

void QtAudioCapture::_release()
{
    if (!_source) return;
    if (_io) QObject::disconnect(_io, nullptr, nullptr, nullptr);
    _source->disconnect();
    _source->stop();
    _source.reset();
    _io = nullptr;
}
