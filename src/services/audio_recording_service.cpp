// SPDX-License-Identifier: MIT
#include "services/audio_recording_service.h"

#include "utils/compute_lane.h"

#include "services/audio/opus_codec.h"
#include "utils/json.h"
#include "utils/log.h"
#include "utils/paths.h"
#include "utils/time.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>

// ---- ChunkBroadcast ----

std::shared_ptr<ChunkBroadcast::Subscription> ChunkBroadcast::listen(Listener listener)
{
    auto sub = std::make_shared<Subscription>();
    sub->_listener = std::move(listener);
    // Delivery goes to the subscriptions present when an event is posted, so a listener added
    // later does not receive earlier chunks.
    _subscriptions.push_back(sub);
    return sub;
}

// Copies the subscription list and queues the delivery, so add() returns before a listener runs,
// and a listener that subscribes during delivery does not disturb the loop. active() is tested at
// delivery, which means a subscription ended in between gets nothing. Qt discards calls still
// queued for _context once that object is destroyed.
void ChunkBroadcast::_post(std::function<void(Subscription &)> deliver)
{
    // Listeners of this moment; queued calls on one thread run in posting order.
    auto targets = _subscriptions;
    QMetaObject::invokeMethod(
        &_context,
        [targets = std::move(targets), deliver = std::move(deliver)] {
            for (const auto &sub : targets) {
                if (sub->active()) deliver(*sub);
            }
        },
        Qt::QueuedConnection);
}

void ChunkBroadcast::add(const QByteArray &chunk)
{
    if (_closed) return;
    _post([chunk](Subscription &s) {
        if (s._listener.onChunk) s._listener.onChunk(chunk);
    });
}

void ChunkBroadcast::addError(const QString &message)
{
    if (_closed) return;
    _post([message](Subscription &s) {
        if (s._listener.onError) s._listener.onError(message);
    });
}

void ChunkBroadcast::close()
{
    if (_closed) return;
    // Set before posting, so a second close posts no second onDone. Chunks queued earlier are
    // still delivered first, and later add() calls are dropped.
    _closed = true;
    _post([](Subscription &s) {
        if (s._listener.onDone) s._listener.onDone();
    });
}

// ---- process-wide state ----

namespace {
// Holds the factory in a function-local static, built on first use, and returns a reference so
// that setDefaultCaptureFactory can replace it in place.
AudioCapture::Factory &captureFactory()
{
    static AudioCapture::Factory factory = [] { return AudioCapture::create(); };
    return factory;
}
std::optional<MicDevice> g_device;
// Tells "not read yet" from "read, and no device chosen", both of which leave g_device empty. The
// two variables are shared by all service instances.
bool g_deviceLoaded = false;

QString micInputFile()
{
    return AppPaths::appSupportFile(QStringLiteral("mic_input.json"));
}

QString recordingsDir()
{
    return AppPaths::documentsFile(QStringLiteral("recordings"));
}

void removeQuietly(const std::optional<QString> &path)
{
    if (path && QFileInfo::exists(*path) && !QFile::remove(*path))
        logLine("⚠️", "recorder", QStringLiteral("could not delete %1").arg(*path));
}
} // namespace

void AudioRecordingService::setDefaultCaptureFactory(AudioCapture::Factory factory)
{
    // An empty factory restores the built-in one; stored as it is, it would throw when the next
    // service calls it.
    captureFactory() = factory ? std::move(factory) : AudioCapture::Factory([] { return AudioCapture::create(); });
}

AudioCapture::Factory AudioRecordingService::defaultCaptureFactory()
{
    return captureFactory();
}

// The raw capture file. Appends run on the compute lane, so a slow disk (writeback can block a
// write for tens of milliseconds) never stalls the event loop; each chunk is written at once, so
// what was captured is on disk after a crash.
struct AudioRecordingService::RawSink {
    int fd = -1;
    bool failed = false;  // touched only on the compute lane

    // The queued job holds its own reference to the sink, so the descriptor outlives the service's
    // pointer until the last append has run.
    static void append(const std::shared_ptr<RawSink> &sink, const QByteArray &chunk)
    {
        ComputeLane::instance().post([sink, chunk] {
            const char *p = chunk.constData();
            qsizetype left = chunk.size();
            // write() may take only part of a chunk: if 1000 of 3200 bytes are accepted, the next
            // pass starts at byte 1000 with 2200 left. A closed sink (fd = -1) ignores the chunk.
            while (left > 0 && sink->fd >= 0) {
                const ssize_t n = ::write(sink->fd, p, size_t(left));
                // A signal interrupted the call before anything was written, so the same bytes are
                // tried again.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    sink->failed = true;
                    return;
                }
                p += n;
                left -= n;
            }
        });
    }
    // Closes the file; true when every append reached it.
    bool close()
    {
        // Some write errors surface only at close, so a failure here also counts as lost data. The
        // descriptor is then forgotten either way, which keeps the destructor from closing it a
        // second time.
        if (fd >= 0 && ::close(fd) != 0) failed = true;
        fd = -1;
        return !failed;
    }
    ~RawSink() { if (fd >= 0) ::close(fd); }
};

AudioRecordingService::AudioRecordingService() : AudioRecordingService(captureFactory()()) {}

AudioRecordingService::AudioRecordingService(std::unique_ptr<AudioCapture> capture) : _capture(std::move(capture)) {}

// Coroutines and capture callbacks hold copies of the _alive flag; clearing it lets them see,
// after a suspension, that `this` must no longer be used.
AudioRecordingService::~AudioRecordingService()
{
    *_alive = false;
}

QCoro::Task<bool> AudioRecordingService::ensureMicrophonePermission()
{
    if (!_capture) co_return false;
    co_return co_await _capture->hasPermission();
}

// Opens the raw file first, then resolves the microphone and starts the capture, so the first
// chunk already has a place to go. If a later step throws, the paths stay set, and the next start
// or cancelRecording() deletes the leftover file.
QCoro::Task<RecordingSession> AudioRecordingService::startStreamingRecording()
{
    if (!_capture) throw std::runtime_error("recorder disposed");
    _cleanupStreamingArtifacts(true);

    const QString dir = recordingsDir();
    if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
    const QString stem = QStringLiteral("conv_%1").arg(Clock::nowMs());
    const QString clipPath = dir + u'/' + stem + QStringLiteral(".opus");
    const QString rawPath = dir + u'/' + stem + QStringLiteral(".pcm");
    // The file is opened with O_APPEND, so old content under the same name would end up in front
    // of the new recording.
    if (QFileInfo::exists(rawPath)) QFile::remove(rawPath);
    auto sink = std::make_shared<RawSink>();
    sink->fd = ::open(QFile::encodeName(rawPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sink->fd < 0) throw std::runtime_error("cannot open " + rawPath.toStdString());
    // The members are set only after the open has succeeded, so a failed open leaves no
    // half-recorded session state.
    _rawSink = std::move(sink);
    _rawPath = rawPath;
    _clipPath = clipPath;
    _byteCount = 0;
    _keptDurationMs = 0;

    CaptureConfig config;
    // Copied before the first suspension: once the service is destroyed, `_alive` itself can no
    // longer be read through `this`.
    auto alive = _alive;
    config.deviceId = co_await _resolveInputDevice();
    if (!*alive) throw std::runtime_error("recorder destroyed while starting");

    // The local reference is what the session returns, since _broadcast may have been reset by the
    // time start() completes.
    auto broadcast = std::make_shared<ChunkBroadcast>();
    _broadcast = broadcast;
    // Each start takes a new number and its callbacks remember it, so a late chunk from an earlier
    // capture fails the comparison and cannot enter the new file or byte count.
    const quint64 generation = ++_captureGeneration;
    co_await _capture->start(
        config,
        [this, alive, generation](const QByteArray &chunk) {
            if (!*alive || generation != _captureGeneration) return;
            _byteCount += chunk.size();
            if (_rawSink) RawSink::append(_rawSink, chunk);
            if (_broadcast) _broadcast->add(chunk);
        },
        [this, alive, generation](const QString &message) {
            if (!*alive || generation != _captureGeneration) return;
            if (_broadcast) _broadcast->addError(message);
        });
    co_return RecordingSession{broadcast};
}

std::int64_t AudioRecordingService::recordedDurationMs() const
{
    // 16000 samples of 2 bytes are 32 bytes per millisecond, so 48000 bytes give 1500 ms. Stopping
    // resets the byte count, and the kept duration then answers instead.
    if (_byteCount != 0) return std::llround(static_cast<double>(_byteCount) / 32.0);
    return _keptDurationMs;
}

// Clamps the window to the samples present and cuts on whole samples. Of 10 samples, the window
// [2, 5) returns the 6 bytes from byte 4. A window that is empty after clamping, such as [12, 15),
// returns the whole recording rather than nothing.
QByteArray AudioRecordingService::_cropPcmToSampleRange(const QByteArray &raw, const SpeechWindow &window)
{
    const std::int64_t n = raw.size() / 2;
    if (n == 0) return raw;
    const std::int64_t s = std::clamp<std::int64_t>(window.startSample, 0, n);
    const std::int64_t e = std::clamp<std::int64_t>(window.endSample, s, n);
    if (s < e && (s > 0 || e < n)) return raw.mid(static_cast<qsizetype>(2 * s), static_cast<qsizetype>(2 * (e - s)));
    return raw;
}

// Ends the capture, completes the raw file, closes the broadcast, then encodes the file to the
// clip and returns its path. A failed encode removes both files and rethrows; a session without
// paths returns none.
QCoro::Task<std::optional<QString>> AudioRecordingService::stopRecording(std::optional<SpeechWindow> window)
{
    // The callbacks still accept data during this wait, so chunks delivered while the capture
    // stops are kept.
    if (_capture) co_await _capture->stop();
    _cancelCaptureSubscription();

    if (!(_rawPath && _clipPath)) {
        _keptDurationMs = std::llround(static_cast<double>(_byteCount) / 32.0);
        if (_broadcast) _broadcast->close();
        _broadcast.reset();
        _byteCount = 0;
        co_return std::nullopt;
    }

    // The sink is taken out of the member before the wait, so a chunk arriving meanwhile is not
    // queued behind the close.
    if (auto sink = std::exchange(_rawSink, nullptr)) {
        // Runs after every append queued before it: the file is then complete.
        const bool written = co_await ComputeLane::instance().run([sink] { return sink->close(); });
        // A short raw file does not end the stop: whatever reached the disk is still encoded.
        if (!written) logLine("⚠️", "recorder", "raw capture file was not fully written");
    }
    if (_broadcast) _broadcast->close();
    _broadcast.reset();
    // Moving the paths out of the members hands the files to this call: a new recording started
    // during the encode runs its cleanup without deleting them.
    const QString rawPath = *std::exchange(_rawPath, std::nullopt);
    const QString clipPath = *std::exchange(_clipPath, std::nullopt);
    _keptDurationMs = std::llround(static_cast<double>(_byteCount) / 32.0);
    _byteCount = 0;

    // Reading, cropping and encoding a long capture takes a while: it runs on the compute lane
    // (pure work over files nobody else touches) so the loop stays responsive.
    auto encodeJob = [rawPath, clipPath, window]() {
        QFile raw(rawPath);
        if (!raw.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + rawPath.toStdString());
        QByteArray bytes = raw.readAll();
        raw.close();
        if (window) bytes = _cropPcmToSampleRange(bytes, *window);
        std::vector<std::int16_t> samples(static_cast<size_t>(bytes.size() / 2));
        // Rebuilds each sample from low byte and high byte: FE FF becomes -2. An odd last byte was
        // already left out by the halved size.
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto lo = static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(2 * i)]);
            const auto hi = static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(2 * i + 1)]);
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        }
        const std::vector<std::uint8_t> encoded = encodeOpus(samples);
        QFile clip(clipPath);
        if (!clip.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + clipPath.toStdString());
        const auto size = static_cast<qint64>(encoded.size());
        // QFile buffers its writes, so a full disk may show only in flush(); both results are
        // checked before the raw file is given up.
        if (clip.write(reinterpret_cast<const char *>(encoded.data()), size) != size || !clip.flush())
            throw std::runtime_error("cannot write " + clipPath.toStdString());
        clip.close();
    };
    try {
        co_await ComputeLane::instance().run(std::move(encodeJob));
    } catch (...) {
        // The paths are already forgotten: nothing would ever clean these files up.
        removeQuietly(rawPath);
        removeQuietly(clipPath);
        throw;
    }
    removeQuietly(rawPath);
    co_return clipPath;
}

// Drops what a session holds: sink, broadcast, paths and byte count. Starting and cancelling also
// delete the files, while dispose() leaves them on disk.
void AudioRecordingService::_cleanupStreamingArtifacts(bool deleteFiles)
{
    _cancelCaptureSubscription();
    if (auto sink = std::exchange(_rawSink, nullptr)) {
        // Queued on the lane rather than closed here, so that it runs after the appends already
        // waiting there.
        ComputeLane::instance().post([sink] { sink->close(); });
    }
    if (_broadcast) _broadcast->close();
    _broadcast.reset();
    const auto rawPath = std::exchange(_rawPath, std::nullopt);
    const auto clipPath = std::exchange(_clipPath, std::nullopt);
    _byteCount = 0;
    // The queued close may not have run yet. On Unix an open file can still be unlinked, and
    // remaining appends go to the unlinked file.
    if (deleteFiles) {
        removeQuietly(rawPath);
        removeQuietly(clipPath);
    }
}

QCoro::Task<> AudioRecordingService::cancelRecording()
{
    auto alive = _alive;
    if (_capture) co_await _capture->cancel();
    if (!*alive) co_return;
    _cleanupStreamingArtifacts(true);
}

// Errors from stopping are swallowed so that the teardown below still happens. With _capture gone,
// a later start throws, and the permission and device queries answer false or an empty list.
QCoro::Task<> AudioRecordingService::dispose()
{
    auto alive = _alive;
    try {
        if (_capture && _capture->isRecording()) co_await _capture->stop();
    } catch (const std::exception &) {
    }
    if (!*alive) co_return;
    _cleanupStreamingArtifacts(false);
    _capture.reset();
}

QCoro::Task<std::vector<MicDevice>> AudioRecordingService::listInputDevices()
{
    if (!_capture) co_return std::vector<MicDevice>{};
    co_return co_await _capture->listInputDevices();
}

// Returns the saved device only if it is listed right now. An unplugged device or a failed listing
// gives none, and the saved choice stays as it is for the next start.
QCoro::Task<std::optional<QString>> AudioRecordingService::_resolveInputDevice()
{
    _ensureDevicePrefLoaded();
    if (!g_device) co_return std::nullopt;
    // Copied because the shared choice may be changed or cleared while the listing is awaited.
    const QString wanted = g_device->id;
    try {
        const auto devices = co_await _capture->listInputDevices();
        for (const MicDevice &d : devices) {
            if (d.id == wanted) co_return QString(d.id);
        }
    } catch (const std::exception &e) {
        logLine("⚠️", "recorder", QStringLiteral("device listing failed (%1) — system default").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// ---- microphone choice ----

void AudioRecordingService::_ensureDevicePrefLoaded()
{
    if (g_deviceLoaded) return;
    // Set before reading, so a missing or malformed file is not tried again on each call.
    g_deviceLoaded = true;
    QFile file(micInputFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    const auto json = parseJson(file.readAll().toStdString());
    if (!json || !json->is_object()) return;
    const auto id = json->find("id");
    const auto label = json->find("label");
    if (id == json->end() || label == json->end() || !id->is_string() || !label->is_string()) return;
    g_device = MicDevice{QString::fromStdString(id->get<std::string>()), QString::fromStdString(label->get<std::string>())};
}

QCoro::Task<std::optional<MicDevice>> AudioRecordingService::selectedInputDevice()
{
    _ensureDevicePrefLoaded();
    co_return std::optional<MicDevice>(g_device);
}

QCoro::Task<> AudioRecordingService::setInputDevice(std::optional<MicDevice> device)
{
    // Keeps a later first read of the file from overwriting the choice made here.
    g_deviceLoaded = true;
    g_device = device;
    const QString path = micInputFile();
    if (!device) {
        if (QFileInfo::exists(path)) QFile::remove(path);
        co_return;
    }
    QFile file(path);
    // The choice above already holds for this process; if the file cannot be opened, it is just
    // not remembered for the next one.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const Json json{{"id", device->id.toStdString()}, {"label", device->label.toStdString()}};
        file.write(QByteArray::fromStdString(json.dump()));
        file.flush();
    }
    co_return;
}

// Looks the id up through a temporary capture object, so no service instance's recorder is
// involved. An unknown id or a failed listing leaves `found` empty, which clears the saved choice
// just as an empty id does.
QCoro::Task<> AudioRecordingService::setInputDeviceById(std::optional<QString> id)
{
    if (id && !id->isEmpty()) {
        std::optional<MicDevice> found;
        try {
            auto capture = captureFactory()();
            const auto devices = co_await capture->listInputDevices();
            for (const MicDevice &d : devices) {
                if (d.id == *id) {
                    found = d;
                    break;
                }
            }
        } catch (const std::exception &) {
        }
        co_await setInputDevice(found);
        co_return;
    }
    co_await setInputDevice(std::nullopt);
}

// Clears only the memory; the file stays, and the next query reads it again.
void AudioRecordingService::resetDeviceChoiceForTest()
{
    g_device.reset();
    g_deviceLoaded = false;
}
