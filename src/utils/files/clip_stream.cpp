// SPDX-License-Identifier: MIT
#include "utils/files/clip_stream.h"

#include "utils/audio/audio_format.h"
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "utils/audio/wav_file_reader.h"
#include "utils/diagnostics/log.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kBlockSamples = 32 * 480;  // 32 analysis frames of 30 ms

using BlockSink = std::function<void(std::span<const float>)>;

// Passes blocks on until pcm::kMaxRecordingSamples were given: nothing longer is ever
// recorded, and a longer file (a WAV given to the command line) is read no further.
class CappedSink
{
public:
    CappedSink(const BlockSink &push, const QFile &file) : _push(push), _file(file) {}

    // False once the cap is reached.
    bool operator()(std::span<const float> block)
    {
        const auto room = static_cast<std::size_t>(pcm::kMaxRecordingSamples - _given);
        if (block.size() > room) {
            if (room > 0) _push(block.first(room));
            _given = pcm::kMaxRecordingSamples;
            logWarning("✂️", "audio", QStringLiteral("only the first %1 minutes of %2 are read").arg(pcm::kMaxRecordingMs / 60000).arg(_file.fileName()));
            return false;
        }
        if (!block.empty()) _push(block);
        _given += static_cast<std::int64_t>(block.size());
        return true;
    }

private:
    const BlockSink &_push;
    const QFile &_file;
    std::int64_t _given = 0;
};

// The WAV's samples streamed block by block, converted to 16-kHz mono as readWavFloatMono does.
// False, with the reason in `whyNot`, where readWavFloatMono gives none.
bool streamWav(QFile &file, CappedSink &push, std::string &whyNot)
{
    const auto reader = WavFileReader::open(QFile::encodeName(file.fileName()).toStdString(), whyNot);
    if (!reader) return false;
    std::vector<float> converted;
    for (;;) {
        converted.clear();
        if (!reader->readBlock(converted) || !push(converted)) break;
    }
    return true;
}

// The Opus container decodes whole (the codec has no streaming call); samples / 32768 as in
// readAudioFloatMono, then fed in blocks.
bool streamOpus(QFile &file, CappedSink &push)
{
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> decoded;
    try {
        decoded = decodeOpus(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
    } catch (const std::exception &e) {
        logWarning("⚠️", "audio", QStringLiteral("clip does not decode: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    std::vector<float> block(kBlockSamples);
    for (size_t at = 0; at < decoded.size(); at += kBlockSamples) {
        const size_t n = std::min(kBlockSamples, decoded.size() - at);
        for (size_t i = 0; i < n; ++i) block[i] = static_cast<float>(decoded[at + i] / 32768.0);
        if (!push(std::span(block.data(), n))) break;
    }
    return true;
}

// The whole clip streamed into `push`. Throws as analyzeWavClip documents.
bool streamClip(QFile &file, const BlockSink &push, std::string &whyNot)
{
    const QByteArray magic = file.peek(4);
    const bool opus = looksLikeOpusContainer(std::span(reinterpret_cast<const std::uint8_t *>(magic.constData()), static_cast<size_t>(magic.size())));
    CappedSink capped(push, file);
    return opus ? streamOpus(file, capped) : streamWav(file, capped, whyNot);
}

} // namespace

bool streamClipFile(const QString &path, const std::function<void(std::span<const float>)> &push, std::string &whyNot)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString());
    whyNot = "clip does not decode";
    return streamClip(file, push, whyNot);
}
