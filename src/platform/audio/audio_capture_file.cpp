// SPDX-License-Identifier: MIT
#include "platform/audio/audio_capture_file.h"

#include "utils/audio/pcm_wav.h"
#include "utils/async/compute_lane.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Replays WAV files as if they were live microphone input. start() opens the reader and arms a
// timer; each tick runs _next(), which has _fill() top up _pending with converted samples and then
// hands one chunk to the handler. The reader, the pending bytes with their read offset and the
// handlers are shared by these steps, so a start resets them together. The list capture wraps one
// such capture per start and picks its file by a start counter.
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

namespace {
// A failed open shows up either as an out_of_range exception or as a null reader with the reason
// in `why`. Both become std::runtime_error here, so callers can use the result without a null
// check.
std::unique_ptr<WavFileReader> openWav(const QString &wavPath)
{
    std::string why;
    std::unique_ptr<WavFileReader> reader;
    try {
        reader = WavFileReader::open(QFile::encodeName(wavPath).toStdString(), why);
    } catch (const std::out_of_range &e) {
        throw std::runtime_error("not a readable WAV file: " + wavPath.toStdString() + " (" + e.what() + ")");
    }
    if (!reader) throw std::runtime_error("not a WAV file: " + wavPath.toStdString() + " (" + why + ")");
    return reader;
}

// 16-kHz floats as the capture's 16-bit little-endian samples.
void appendPcm16(std::span<const float> samples, QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(2 * samples.size()));
    char *p = out.data() + at;
    for (float x : samples) {
        // Clamping before scaling keeps the product within ±32767, so the narrowing cast cannot
        // overflow: 1.5 gives 32767, 0.5 gives 16384 and -1.0 gives -32767.
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
        *p++ = static_cast<char>(v & 0xff);
        *p++ = static_cast<char>((v >> 8) & 0xff);
    }
}
} // namespace

QByteArray FileAudioCapture::readPcm16(const QString &wavPath)
{
    const auto reader = openWav(wavPath);
    QByteArray pcm;
    std::vector<float> block;
    for (block.clear(); reader->readBlock(block); block.clear()) appendPcm16(block, pcm);
    return pcm;
}

std::int64_t FileAudioCapture::pcm16ByteCount(const QString &wavPath)
{
    const auto reader = openWav(wavPath);
    std::int64_t bytes = 0;
    std::vector<float> block;
    // Two bytes per sample, as appendPcm16 writes them, so the count equals the size of
    // readPcm16's result without holding the audio.
    for (block.clear(); reader->readBlock(block); block.clear()) bytes += 2 * static_cast<std::int64_t>(block.size());
    return bytes;
}

QCoro::Task<> FileAudioCapture::start(CaptureConfig, ChunkHandler onChunk, ErrorHandler onError)
{
    // Only the header is read here (a few small reads); the samples follow a block at a time.
    _timer.stop();
    // Throws for an unreadable file; the timer is already stopped by then, so a failed start
    // leaves isRecording() false.
    _reader = openWav(_path);
    _pending.clear();
    _offset = 0;
    _onChunk = std::move(onChunk);
    _onError = std::move(onError);
    // 4096 bytes = 2048 samples = 128 ms of audio.
    _intervalMs = _speed > 0 ? static_cast<int>(std::lround(128.0 / _speed)) : 0;
    // Speed 1 ticks every 128 ms and speed 4 every 32 ms. The first chunk comes from the first
    // tick, not from within start().
    _timer.start(_intervalMs);
    co_return;
}

void FileAudioCapture::_fill()
{
    // Delivered bytes are dropped only when less than a chunk is left, so little has to be moved:
    // with 10000 bytes pending and offset 8192, the 1808 unread bytes go to the front and the next
    // block is appended after them.
    while (_reader && _pending.size() - _offset < kChunkBytes) {
        _pending.remove(0, _offset);
        _offset = 0;
        _converted.clear();
        // Stays false when readBlock throws, so a read error closes the reader just as the end of
        // the file does, and what is already pending still goes out.
        bool more = false;
        try {
            more = _reader->readBlock(_converted);
        } catch (const std::exception &e) {
            if (_onError) _onError(QString::fromUtf8(e.what()));
        }
        if (!more) {
            _reader.reset();
            break;
        }
        appendPcm16(_converted, _pending);
    }
}

void FileAudioCapture::_next()
{
    // Speech detection and the raw file's appends run on the compute lane. A microphone never
    // outruns them; a file streamed faster than real time waits while they are behind, else
    // the chunks captured but not yet consumed would grow with the recording.
    const bool behind = ComputeLane::instance().backlog() > kMaxLaneBacklog;
    const int interval = behind ? kBehindRetryMs : _intervalMs;
    // Setting the interval of a running timer restarts it, so it is touched only when the pace
    // changes.
    if (_timer.interval() != interval) _timer.setInterval(interval);
    if (behind) return;
    _fill();
    const QByteArray chunk = _pending.mid(_offset, kChunkBytes);
    _offset += chunk.size();
    // A file that ends exactly on a chunk boundary is found to be over only on the tick after its
    // last chunk; that tick gets an empty chunk, stops the timer and delivers nothing.
    if (!_reader && _offset >= _pending.size()) _timer.stop();
    if (!chunk.isEmpty() && _onChunk) _onChunk(chunk);
}

FileAudioCapture::~FileAudioCapture() = default;

QCoro::Task<> FileAudioCapture::stop()
{
    _timer.stop();
    _reader.reset();
    _onChunk = nullptr;
    _onError = nullptr;
    co_return;
}

QCoro::Task<> FileAudioCapture::cancel()
{
    co_await stop();
}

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
    // The counter moves on even when no file is left. With two files and repeatLast, three starts
    // use indexes 0, 1 and 1; with `nothing` the third leaves _current null, so isRecording() is
    // false.
    qsizetype index = (*_starts)++;
    _current.reset();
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
