// SPDX-License-Identifier: MIT
// velsa-cli encode IN.wav OUT.opus | decode IN OUT.wav: the clip codec from the command line.
#include "cli.h"

#include "utils/audio/audio_format.h"
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "utils/audio/wav_file_reader.h"
#include "utils/diagnostics/log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

bool writeFile(const QString &path, const void *data, std::size_t size)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(static_cast<const char *>(data), static_cast<qint64>(size)) == static_cast<qint64>(size) && f.commit();
}

std::span<const std::uint8_t> asBytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

std::int16_t toInt16(float v)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768l, 32767l));
}

const CliCommand encodeCommand{
    {"encode", "encode IN.wav OUT.opus", "encodes a WAV, converted to 16 kHz mono, into a VEOP clip container"},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        if (args.size() != 2) co_return cliError(QStringLiteral("usage: encode IN.wav OUT.opus"));
        if (!QFileInfo(args[0]).isReadable()) co_return cliError(QStringLiteral("cannot read ") + args[0]);
        // Streamed into the samples; like a recording, no more than 45 minutes are kept.
        std::vector<std::int16_t> samples;
        std::string why;
        try {
            const auto reader = WavFileReader::open(QFile::encodeName(args[0]).toStdString(), why);
            if (!reader)
                co_return cliError(QStringLiteral("not a readable audio file: %1 (%2)").arg(args[0], QString::fromStdString(why)));
            const double expected = double(reader->totalFrames()) * pcm::kSampleRateHz / reader->format().sampleRateHz;
            samples.reserve(static_cast<std::size_t>(std::min<double>(expected + 64, double(pcm::kMaxRecordingSamples))));
            std::vector<float> block;
            for (block.clear(); reader->readBlock(block); block.clear()) {
                const std::size_t room = static_cast<std::size_t>(pcm::kMaxRecordingSamples) - samples.size();
                const bool cut = block.size() > room;
                std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())),
                               std::back_inserter(samples), toInt16);
                if (cut) {
                    logWarning("✂️", "codec", QStringLiteral("only the first %1 minutes of %2 are encoded").arg(pcm::kMaxRecordingMs / 60000).arg(args[0]));
                    break;
                }
            }
        } catch (const std::exception &e) {
            co_return cliError(QStringLiteral("not a readable audio file: %1 (%2)").arg(args[0], QString::fromUtf8(e.what())));
        }
        const std::vector<std::uint8_t> container = encodeOpus(samples);
        if (!writeFile(args[1], container.data(), container.size()))
            co_return cliError(QStringLiteral("cannot write ") + args[1]);
        const double seconds = samples.size() / 16000.0;
        printJson(Json{{"input", args[0].toStdString()},
                       {"output", args[1].toStdString()},
                       {"samples", samples.size()},
                       {"seconds", seconds},
                       {"bytes", container.size()},
                       {"kbps", seconds > 0 ? container.size() * 8 / seconds / 1000 : 0.0}});
        co_return 0;
    }};

const CliCommand decodeCommand{
    {"decode", "decode IN OUT.wav", "decodes a VEOP clip container into a 16 kHz mono 16-bit WAV"},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        if (args.size() != 2) co_return cliError(QStringLiteral("usage: decode IN OUT.wav"));
        const auto in = readFile(args[0]);
        if (!in) co_return cliError(QStringLiteral("cannot read ") + args[0]);
        if (!looksLikeOpusContainer(asBytes(*in))) co_return cliError(args[0] + QStringLiteral(" is not a VEOP container"));
        const std::vector<std::int16_t> samples = decodeOpus(asBytes(*in));
        const std::vector<std::uint8_t> wav =
            pcm16ToWav({reinterpret_cast<const std::uint8_t *>(samples.data()), samples.size() * 2});
        if (!writeFile(args[1], wav.data(), wav.size())) co_return cliError(QStringLiteral("cannot write ") + args[1]);
        printJson(Json{{"input", args[0].toStdString()},
                       {"output", args[1].toStdString()},
                       {"samples", samples.size()},
                       {"seconds", samples.size() / 16000.0}});
        co_return 0;
    }};

} // namespace
