// SPDX-License-Identifier: MIT
#include "platform/audio/audio_capture_qt.h"

#include "platform/audio/pulse_input_route.h"
#include "platform/audio/sound_server.h"
#include "utils/diagnostics/log.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <stdexcept>

// Records from a Qt audio source and passes what it reads to the chunk handler. start() tears down
// an earlier run through _release(), picks and checks the device, then wires up the source's error
// state, a watchdog for missing audio and a follower of the stream's route. Trouble seen by these
// ends in _fail(), which reports once per run. A non-null _source is what counts as recording, so
// isRecording() stays true after a failure until stop() releases it.
QtAudioCapture::QtAudioCapture()
{
    _watchdog.setInterval(500);
    _watchdog.callOnTimeout([this] { _checkStall(); });
}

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
    if (!soundServerReachable()) co_return devices;
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        devices.push_back(MicDevice{QString::fromUtf8(d.id()), d.description()});
    co_return devices;
}

QCoro::Task<> QtAudioCapture::start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError)
{
    _release();
    if (!soundServerReachable()) throw NoInputDeviceError("no audio input device (no sound server answers)");
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    // An id that matches no present device leaves the default input in place without an error. Ids
    // are compared in the form listInputDevices() hands out.
    if (config.deviceId) {
        for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(d.id()) == *config.deviceId) device = d;
        }
    }
    if (device.isNull()) throw NoInputDeviceError("no audio input device");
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
        // The code is read before _release(), which destroys the source it comes from.
        const int code = static_cast<int>(_source->error());
        _release();
        throw std::runtime_error("audio input failed to open (error " + std::to_string(code) + ")");
    }
    _io = io;
    _deviceId = QString::fromUtf8(device.id());
    _deviceLabel = device.description();
    _onError = std::move(onError);
    _failed = false;
    _sinceAudio.start();
    QObject::connect(io, &QIODevice::readyRead, io, [this, io, onChunk] {
        // Read before the check below, so the stream is still drained after a failure; only the
        // delivery ends.
        const QByteArray chunk = io->readAll();
        // After a failure the stream may still run on a source that is not the user's (a monitor).
        if (chunk.isEmpty() || _failed) return;
        _sinceAudio.restart();
        onChunk(chunk);
    });
    QObject::connect(_source.get(), &QAudioSource::stateChanged, _source.get(), [this](QAudio::State) {
        const QAudio::Error error = _source->error();
        // An underrun leaves the stream running; if no audio follows, the watchdog ends it.
        if (error != QAudio::NoError && error != QAudio::UnderrunError)
            _fail(QStringLiteral("audio input error %1").arg(static_cast<int>(error)));
    });
    _watchdog.start();
    _route = std::make_unique<PulseInputRoute>(InputSource{_deviceId, _deviceLabel, false},
                                               [this](const InputChange &change) { _onRouteChanged(change); });
    co_return;
}

void QtAudioCapture::_checkStall()
{
    // Checked every 500 ms against a limit of 3000 ms, so a dead stream is normally noticed 3 to
    // 3.5 s after its last audio.
    if (!_source || _failed || _sinceAudio.elapsed() < kStallMs.count()) return;
    // Audio still waiting to be read is a busy loop, not a dead stream.
    if (_io && _io->bytesAvailable() > 0) return;
    _fail(QStringLiteral("no audio from \"%1\" for %2 s — the microphone stopped").arg(_deviceLabel).arg(kStallMs.count() / 1000));
}

void QtAudioCapture::_fail(const QString &message)
{
    // The first failure wins: a source error followed by a route change gives one report. start()
    // clears the flag for the next run.
    if (_failed) return;
    _failed = true;
    _watchdog.stop();
    logWarning("🎙️", "capture", message);
    // Reported from a later turn: the owner stops (and destroys) the source in answer.
    QTimer::singleShot(0, _source.get(), [onError = _onError, message] {
        // Runs on its own copy of the handler, since _release() clears _onError. The timer is
        // bound to the source, so a source destroyed before this turn takes the report with it.
        if (onError) onError(message);
    });
}

void QtAudioCapture::_onRouteChanged(const InputChange &change)
{
    if (!_source || _failed) return;
    switch (decideInputChange(change)) {
    case InputChangeAction::ignore: return;
    case InputChangeAction::goOn: {
        logInfo("🎙️", "capture", describeInputChange(change));
        const MicDevice from{_deviceId, _deviceLabel};
        // decideInputChange() answers goOn only when `to` is set, so it can be dereferenced. The
        // old names were copied into `from` before this overwrites them, and later stall messages
        // name the new device.
        _deviceId = change.to->id;
        _deviceLabel = change.to->label;
        _inputChanged(from, MicDevice{_deviceId, _deviceLabel});
        return;
    }
    case InputChangeAction::end: _fail(describeInputChange(change)); return;
    }
}

bool QtAudioCapture::followingRoute() const
{
    return _route && _route->following();
}

QCoro::Task<> QtAudioCapture::stop()
{
    _release();
    co_return;
}

void QtAudioCapture::_release()
{
    _watchdog.stop();
    _route.reset();  // before the stream goes, so its end is not taken for a removal
    if (!_source) return;
    // Both objects are disconnected before the source is stopped, so the state change caused by
    // stopping it cannot come back through _fail() as an error.
    if (_io) QObject::disconnect(_io, nullptr, nullptr, nullptr);
    _source->disconnect();
    _source->stop();
    _source.reset();
    _io = nullptr;
    _onError = nullptr;
}
