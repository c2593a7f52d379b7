// SPDX-License-Identifier: MIT
#include "platform/audio_capture_file.h"

#include "utils/compute_lane.h"

#include "services/audio/pcm_wav.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Streams decoded WAV files in place of a microphone. start() has the whole file decoded on the
// compute lane, then the timer calls _next(), which hands out one chunk per tick until the data
// runs out. While decoding is under way, a stop, a newer start or destruction makes the waiting
// start give up. FileListAudioCapture puts a fresh FileAudioCapture behind each start and picks
// its file by a running count.
FileAudioCapture::FileAudioCapture(QString wavPath, double speed) : _path(std::move(wavPath)), _speed(speed)
{
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _next(); });
}

QCoro::Task<bool> FileAudioCapture::hasPermission()
{
    co_return true;
}

QCoro::Task<std::vector<MicDevice>> FileAudioCapture::listInputDevices()
{
    co_return std::vector<MicDevice>{MicDevice{QStringLiteral("file"), QFileInfo(_path).fileName()}};
}

QByteArray FileAudioCapture::readPcm16(const QString &wavPath)
{
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + wavPath.toStdString());
    const QByteArray bytes = file.readAll();
    const auto samples = readWavFloatMono(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
    if (!samples) throw std::runtime_error("not a WAV file: " + wavPath.toStdString());
    QByteArray pcm(static_cast<qsizetype>(samples->size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples->size(); ++i) {
        // Clamping first keeps the value within 16 bits: 1.0 gives 32767, -1.0 gives -32767 and
        // 1.5 is held at 32767.
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp((*samples)[i], -1.0f, 1.0f) * 32767.0f));
        // Low byte first: -2 (0xfffe) is stored as 0xfe, 0xff.
        pcm[static_cast<qsizetype>(2 * i)] = static_cast<char>(v & 0xff);
        pcm[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>((v >> 8) & 0xff);
    }
    return pcm;
}

QCoro::Task<> FileAudioCapture::start(CaptureConfig, ChunkHandler onChunk, ErrorHandler)
{
    // Decoding a long WAV takes tens of milliseconds: keep it off the loop.
    const QString path = _path;
    // Held by the coroutine itself, so it can still be read after the await when the capture has
    // been destroyed.
    const auto alive = _alive;
    const quint64 generation = ++_generation;
    QByteArray pcm = co_await ComputeLane::instance().run([path] { return readPcm16(path); });
    // The order matters: _generation is a member and may only be read once *alive shows that the
    // object still exists.
    if (!*alive || generation != _generation) co_return;
    _pcm = std::move(pcm);
    _offset = 0;
    _onChunk = std::move(onChunk);
    // 4096 bytes = 2048 samples = 128 ms of audio.
    const int intervalMs = _speed > 0 ? static_cast<int>(std::lround(128.0 / _speed)) : 0;
    // Speed 2.0 gives a tick every 64 ms. Speed 0 or below gives interval 0, as does a speed so
    // high that the quotient rounds to 0.
    _timer.start(intervalMs);
    co_return;
}

void FileAudioCapture::_next()
{
    // Reached with a file that holds no samples: the first tick ends the stream without calling
    // the handler.
    if (_offset >= _pcm.size()) {
        _timer.stop();
        return;
    }
    // mid() shortens the last chunk: 10000 bytes go out as 4096, 4096 and 1808.
    const QByteArray chunk = _pcm.mid(_offset, kChunkBytes);
    _offset += chunk.size();
    // isRecording() reads the timer, so it is already false while the handler receives the last
    // chunk.
    if (_offset >= _pcm.size()) _timer.stop();
    if (_onChunk) _onChunk(chunk);
}

FileAudioCapture::~FileAudioCapture()
{
    *_alive = false;
}

QCoro::Task<> FileAudioCapture::stop()
{
    ++_generation;
    _timer.stop();
    _onChunk = nullptr;
    co_return;
}

QCoro::Task<> FileAudioCapture::cancel()
{
    co_await stop();
}

// A sharedStarts counter is only pointed to, so it must outlive this capture.
FileListAudioCapture::FileListAudioCapture(QStringList paths, double speed, AfterLast afterLast, int *sharedStarts)
    : _paths(std::move(paths)), _speed(speed), _afterLast(afterLast), _starts(sharedStarts ? sharedStarts : &_ownStarts)
{
}

QCoro::Task<std::vector<MicDevice>> FileListAudioCapture::listInputDevices()
{
    if (_paths.isEmpty()) co_return std::vector<MicDevice>{MicDevice{QStringLiteral("file"), QString()}};
    FileAudioCapture first(_paths.first(), _speed);
    co_return co_await first.listInputDevices();
}

QCoro::Task<> FileListAudioCapture::start(CaptureConfig config, ChunkHandler onChunk, ErrorHandler onError)
{
    qsizetype index = (*_starts)++;
    // Dropped before the choice below, so an earlier file does not play on when this start streams
    // nothing.
    _current.reset();
    // With two files the third start has index 2: repeatLast turns it into 1, while nothing leaves
    // _current empty, so isRecording() is false and stop and cancel do nothing.
    if (index >= _paths.size()) {
        if (_afterLast == AfterLast::nothing || _paths.isEmpty()) co_return;
        index = _paths.size() - 1;
    }
    _current = std::make_unique<FileAudioCapture>(_paths.at(index), _speed);
    co_await _current->start(std::move(config), std::move(onChunk), std::move(onError));
}

QCoro::Task<> FileListAudioCapture::stop()
{
    if (_current) co_await _current->stop();
}

QCoro::Task<> FileListAudioCapture::cancel()
{
    if (_current) co_await _current->cancel();
}
