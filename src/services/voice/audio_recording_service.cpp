// SPDX-License-Identifier: MIT
#include "services/voice/audio_recording_service.h"

#include "utils/audio/audio_format.h"
#include "services/voice/microphone_choice.h"
#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"
#include "utils/files/app_files.h"
#include "utils/files/own_files.h"
#include "utils/text/time.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// ---- process-wide state ----

namespace {
// Records one session at a time to a raw PCM file and turns it into an Opus clip at the stop. A
// start claims a file name, resolves the microphone and installs callbacks that hand each kept
// chunk to the raw file, the live encoder and the broadcast, in that order. The stop ends the
// capture, closes the raw file and finishes the clip on the compute lane, while a cancel deletes
// the files instead. Two guards protect the members: a shared alive flag checked after
// suspensions, and a generation number that silences callbacks of ended sessions.
AudioCapture::Factory &captureFactory()
{
    static AudioCapture::Factory factory = [] { return AudioCapture::create(); };
    return factory;
}
bool nameTaken(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;  // a dangling link counts
}

// "conv_<ms>" for a recording that starts now, claimed by creating its raw file exclusively: a
// recorder starting in the same millisecond (another process) takes the next one instead of
// sharing, or deleting, this one's files.
std::pair<QString, std::shared_ptr<RawCaptureFile>> claimRecording(const QString &dir)
{
    // The clock is read once and then counted up: if conv_1000.opus exists, 1000 is skipped and
    // conv_1001.pcm is tried next. The clip's name is only checked, while the raw file is really
    // claimed.
    for (std::int64_t ms = Clock::nowMs();; ++ms) {
        const QString stem = QStringLiteral("conv_%1").arg(ms);
        if (nameTaken(dir + u'/' + stem + QStringLiteral(".opus"))) continue;
        if (auto file = RawCaptureFile::create(dir + u'/' + stem + QStringLiteral(".pcm"))) return {stem, std::move(file)};
    }
}

// The system error (ENOSPC on a full disk, EFBIG at a file-size limit) travels with it, so the
// check-in can say why it was saved without its recording.
std::system_error clipWriteError(int systemError, const QString &path)
{
    // Zero would read as success in the generic category, so an unknown cause is reported as EIO.
    return std::system_error(systemError ? systemError : EIO, std::generic_category(), "cannot write " + path.toStdString());
}

// An unset path is ignored and a failed removal is only logged, so a caller that is already
// handling an error keeps that error.
void removeQuietly(const std::optional<QString> &path)
{
    if (path && removeAppFile(*path) == AppFileRemoval::failed)
        logWarning("⚠️", "recorder", QStringLiteral("could not delete %1").arg(*path));
}
} // namespace

// An empty factory brings back the built-in one. Services that already exist keep the capture they
// were built with.
void AudioRecordingService::setDefaultCaptureFactory(AudioCapture::Factory factory)
{
    captureFactory() = factory ? std::move(factory) : AudioCapture::Factory([] { return AudioCapture::create(); });
}

AudioCapture::Factory AudioRecordingService::defaultCaptureFactory()
{
    return captureFactory();
}

// The first call fetches the current factory, the second makes this instance's own capture.
AudioRecordingService::AudioRecordingService() : AudioRecordingService(captureFactory()()) {}

AudioRecordingService::AudioRecordingService(std::unique_ptr<AudioCapture> capture) : _capture(std::move(capture)) {}

// Suspended coroutines and capture callbacks hold their own copy of this pointer, so they can
// still read the flag once the members are gone.
AudioRecordingService::~AudioRecordingService()
{
    *_alive = false;
}

int AudioRecordingService::removeOrphanedRawCaptures()
{
    const int removed = RawCaptureFile::removeOrphans(appFolderPath(AppFolder::recordings), recordedFirstStart());
    if (removed > 0)
        logInfo("🧹", "recorder", QStringLiteral("removed %1 raw capture file(s) left by an interrupted recording").arg(removed));
    return removed;
}

QCoro::Task<bool> AudioRecordingService::ensureMicrophonePermission()
{
    if (!_capture) co_return false;
    co_return co_await _capture->hasPermission();
}

QCoro::Task<RecordingSession> AudioRecordingService::startStreamingRecording()
{
    if (!_capture) throw std::runtime_error("recorder disposed");
    // A session still open is dropped here along with its files. The clip of a stopped session is
    // not at risk, because stopRecording has already forgotten its path.
    _cleanupStreamingArtifacts(true);

    const QString dir = ensureAppFolder(AppFolder::recordings);
    auto [stem, rawFile] = claimRecording(dir);
    const QString clipPath = dir + u'/' + stem + QStringLiteral(".opus");
    const QString rawPath = dir + u'/' + stem + QStringLiteral(".pcm");
    // The session's members are set before the first suspension, so a cancel during the device
    // look-up finds the files and deletes them.
    _rawFile = std::move(rawFile);
    _encoder = std::make_shared<LiveClipEncoder>(rawPath);
    _rawPath = rawPath;
    _clipPath = clipPath;
    _byteCount = 0;
    _keptDurationMs = 0;

    CaptureConfig config;
    auto alive = _alive;
    config.deviceId = co_await _resolveInputDevice();
    if (!*alive) throw std::runtime_error("recorder destroyed while starting");

    auto broadcast = std::make_shared<ChunkBroadcast>();
    _broadcast = broadcast;
    // The callbacks below remember this number. Each later cleanup, stop or start raises the
    // member, after which they return without touching the new session.
    const quint64 generation = ++_captureGeneration;
    _capture->setInputChangedHandler([this, alive, generation](const MicDevice &, const MicDevice &to) {
        if (!*alive || generation != _captureGeneration) return;
        if (_broadcast) _broadcast->addInputChange(to.label);
    });
    co_await _capture->start(
        config,
        [this, alive, generation](const QByteArray &chunk) {
            if (!*alive || generation != _captureGeneration) return;
            // The chunk that crosses the limit is cut, not dropped: with 100 bytes of room, a
            // 640-byte chunk keeps its first 100 and the next chunk returns at once.
            const std::int64_t room = pcm::kMaxRecordingBytes - _byteCount;
            if (room <= 0) return;
            const QByteArray kept = chunk.size() > room ? chunk.left(static_cast<qsizetype>(room)) : chunk;
            _byteCount += kept.size();
            // The append must come before the encoder is told, since the encoder reads these
            // samples back from the raw file. Halving the byte count gives 16-bit samples.
            if (_rawFile) RawCaptureFile::append(_rawFile, kept);
            if (_encoder) _encoder->captured(_byteCount / 2);
            if (_broadcast) _broadcast->add(kept);
            // Logged once per session: only the chunk that fills the limit gets this far, later
            // ones return at the room check.
            if (reachedMaxDuration())
                logWarning("⏱️", "recorder", QStringLiteral("the recording reached %1 minutes; later audio is not kept").arg(pcm::kMaxRecordingMs / 60000));
        },
        [this, alive, generation](const QString &message) {
            if (!*alive || generation != _captureGeneration) return;
            if (_broadcast) _broadcast->addError(message);
        });
    co_return RecordingSession{broadcast};
}

// The live count wins while it is not zero; the stop moves the duration into the kept value before
// clearing the count. For example, 64000 bytes give 2000 ms.
std::int64_t AudioRecordingService::recordedDurationMs() const
{
    if (_byteCount != 0) return pcm::msFromBytes(_byteCount);
    return _keptDurationMs;
}

void AudioRecordingService::speechSoFar(SpeechWindow window)
{
    if (_encoder) _encoder->speechSoFar(window);
}

// Clamping the end to no less than the start turns an inverted window into an empty one, which
// selects everything. With 64000 bytes (32000 samples), the window 8000 to 40000 is cut to 8000 to
// 32000 and gives bytes 16000 to 64000.
std::pair<std::int64_t, std::int64_t> AudioRecordingService::_speechByteRange(std::int64_t totalBytes, const SpeechWindow &window)
{
    const std::int64_t n = totalBytes / 2;
    const std::int64_t s = std::clamp<std::int64_t>(window.startSample, 0, n);
    const std::int64_t e = std::clamp<std::int64_t>(window.endSample, s, n);
    if (s < e && (s > 0 || e < n)) return {2 * s, 2 * e};
    return {0, totalBytes};
}

QByteArray AudioRecordingService::_cropPcmToSampleRange(const QByteArray &raw, const SpeechWindow &window)
{
    const auto [from, to] = _speechByteRange(raw.size(), window);
    return raw.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from));
}

QCoro::Task<std::optional<QString>> AudioRecordingService::stopRecording(std::optional<SpeechWindow> window)
{
    auto alive = _alive;
    // The generation is raised only after this wait, so chunks that arrive while the capture is
    // stopping still belong to the recording.
    if (_capture) co_await _capture->stop();
    if (!*alive) co_return std::nullopt;  // destroyed meanwhile: both files stay, as after dispose
    _cancelCaptureSubscription();

    // No session is open, for instance after a cancel or an earlier stop, so there is no clip to
    // make.
    if (!(_rawPath && _clipPath)) {
        _encoder.reset();
        _keptDurationMs = pcm::msFromBytes(_byteCount);
        if (_broadcast) _broadcast->close();
        _broadcast.reset();
        _byteCount = 0;
        co_return std::nullopt;
    }

    QByteArray tail;  // what the raw file could not take
    if (auto file = std::exchange(_rawFile, nullptr)) {
        RawCaptureFile::Closed closed = co_await RawCaptureFile::close(std::move(file));
        if (!*alive) co_return std::nullopt;
        if (!closed.fileComplete)
            logWarning("⚠️", "recorder", QStringLiteral("raw capture file not fully written (%1) — the last %2 ms were kept in memory").arg(closed.reason).arg(closed.tail.size() / 32));
        tail = std::move(closed.tail);
    }
    // Closed after the last chunk was added, so listeners get their done call behind all the
    // audio.
    if (_broadcast) _broadcast->close();
    _broadcast.reset();
    const QString rawPath = *std::exchange(_rawPath, std::nullopt);
    const QString clipPath = *std::exchange(_clipPath, std::nullopt);
    std::shared_ptr<LiveClipEncoder> encoder = std::exchange(_encoder, nullptr);
    // This is the length of the whole capture, not of the speech window, and must be taken before
    // the count is cleared.
    _keptDurationMs = pcm::msFromBytes(_byteCount);
    _byteCount = 0;

    // What is left to encode (the stretch after the last point the clip surely reached while
    // listening, or the whole range) runs on the compute lane (pure work over files nobody
    // else touches) so the loop stays responsive.
    auto encodeJob = [rawPath, clipPath, window, tail = std::move(tail), encoder = std::move(encoder)]() {
        QFile raw(rawPath);
        if (!raw.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + rawPath.toStdString());
        // File and tail count as one stream: a 60000-byte file with a 4000-byte tail is 64000
        // bytes, and the window may reach into the tail.
        const std::int64_t totalBytes = raw.size() + tail.size();
        const auto [from, to] = window ? _speechByteRange(totalBytes, *window) : std::pair<std::int64_t, std::int64_t>{0, totalBytes};
        // Only what is left of the kept range is read: a 45-minute capture is never held twice.
        const std::vector<std::uint8_t> encoded = encoder->finish(raw, tail, from, to);
        raw.close();
        // A new file (never through a link in its place); unbuffered, so a failed write leaves
        // its system error (a full disk) in errno.
        const int fd = openNewOwnerOnlyFile(clipPath);
        if (fd < 0) throw clipWriteError(errno, clipPath);
        QFile clip;
        // The QFile owns the descriptor only once this open succeeds; until then it has to be
        // closed by hand.
        if (!clip.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw clipWriteError(EIO, clipPath);
        }
        const auto size = static_cast<qint64>(encoded.size());
        if (clip.write(reinterpret_cast<const char *>(encoded.data()), size) != size) throw clipWriteError(errno, clipPath);
        clip.close();
        // Unlinking megabytes of capture is file-system work too: done here, not on the loop.
        removeQuietly(rawPath);
    };
    // From here on only locals are touched: the owner may go while the clip is encoded.
    try {
        // The job deletes the raw capture as its last step, after the clip is written, so the
        // audio is on disk in one form or the other until then.
        co_await ComputeLane::instance().run(std::move(encodeJob));
    } catch (...) {
        // The paths are already forgotten: nothing would ever clean these files up.
        removeQuietly(rawPath);
        removeQuietly(clipPath);
        throw;
    }
    co_return clipPath;
}

// Ends the session without waiting for the raw file to close; POSIX allows unlinking a file that
// is still open. The paths are forgotten even when the files are kept, so a later cleanup cannot
// delete them. Without a session it only raises the generation.
void AudioRecordingService::_cleanupStreamingArtifacts(bool deleteFiles)
{
    _cancelCaptureSubscription();
    if (auto file = std::exchange(_rawFile, nullptr)) RawCaptureFile::closeLater(std::move(file));
    _encoder.reset();
    if (_broadcast) _broadcast->close();
    _broadcast.reset();
    const auto rawPath = std::exchange(_rawPath, std::nullopt);
    const auto clipPath = std::exchange(_clipPath, std::nullopt);
    _byteCount = 0;
    if (deleteFiles) {
        removeQuietly(rawPath);
        removeQuietly(clipPath);
    }
}

// The capture is ended before the files go, so no callback appends to a session being deleted.
QCoro::Task<> AudioRecordingService::cancelRecording()
{
    auto alive = _alive;
    if (_capture) co_await _capture->cancel();
    if (!*alive) co_return;
    _cleanupStreamingArtifacts(true);
}

// A failing stop is swallowed so that the cleanup still runs. Afterwards there is no capture: a
// start throws, the permission check gives false and the device list is empty.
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

// Returns the chosen id only if that device is listed right now. No choice, an unplugged device
// and a failed listing all give no id, so a recording can start on the system default.
QCoro::Task<std::optional<QString>> AudioRecordingService::_resolveInputDevice()
{
    const std::optional<MicDevice> chosen = MicrophoneChoice::selected();
    if (!chosen) co_return std::nullopt;
    const QString wanted = chosen->id;
    try {
        const auto devices = co_await _capture->listInputDevices();
        for (const MicDevice &d : devices) {
            if (d.id == wanted) co_return QString(d.id);
        }
    } catch (const std::exception &e) {
        logWarning("⚠️", "recorder", QStringLiteral("device listing failed (%1) — system default").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// ---- microphone choice ----

QCoro::Task<std::optional<MicDevice>> AudioRecordingService::selectedInputDevice()
{
    co_return MicrophoneChoice::selected();
}

QCoro::Task<> AudioRecordingService::setInputDevice(std::optional<MicDevice> device)
{
    MicrophoneChoice::set(std::move(device));
    co_return;
}

// Uses a fresh capture from the factory just for the look-up, so no service instance is needed and
// no running recording is involved.
QCoro::Task<> AudioRecordingService::setInputDeviceById(std::optional<QString> id)
{
    co_await MicrophoneChoice::setById(std::move(id), captureFactory()());
}

void AudioRecordingService::resetDeviceChoiceForTest()
{
    MicrophoneChoice::resetForTest();
}
