// SPDX-License-Identifier: MIT
// velsa-cli embed FILE | similarity A B | enroll FILE...: the speaker gate from the command line.
// Files are WAV (any common rate, mixed to 16-kHz mono) or VEOP clips; embeddings go through the canonical chain.
#include "cli.h"

#include "utils/audio/pcm_wav.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/voice/voice_signal_pipeline.h"
#include "utils/files/clip_stream.h"
#include "utils/files/paths.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

namespace {

std::vector<float> readSamples(const QString &path)
{
    return readAudioFileForCli(path);
}

// The file streamed into the chain's own 16-bit form (half the memory of floats, the same
// embedding): a long recording is never held whole as floats or as file bytes.
std::shared_ptr<const QuantisedSamples> readQuantised(const QString &path)
{
    auto samples = std::make_shared<QuantisedSamples>();
    std::string why;
    bool decoded = false;
    if (QFileInfo(path).isFile()) {
        try {
            decoded = streamClipFile(
                path, [&samples](std::span<const float> block) { samples->append(block); }, why);
        } catch (const std::exception &) {
            decoded = false;
        }
    }
    // A file that does not stream is read whole, which throws with the reason in the wording of
    // every command.
    if (!decoded) {
        samples = std::make_shared<QuantisedSamples>();
        samples->append(readSamples(path));
    }
    return samples;
}

double dot(const std::vector<double> &a, const std::vector<double> &b)
{
    double sum = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += a[i] * b[i];
    return sum;
}

const CliCommand embedCommand{
    {"embed", "embed FILE", "the speaker embedding of a clip: 192 numbers"},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        if (args.size() != 1) co_return cliError(QStringLiteral("usage: embed FILE"));
        SampleSource samples = QuantisedSamples::source(readQuantised(args[0]));
        SpeakerGateService &gate = *SpeakerGateService::instance();
        const std::vector<double> embedding = co_await gate.embed(std::move(samples));
        co_await gate.unload();
        printJson(Json(embedding));
        co_return 0;
    }};

const CliCommand similarityCommand{
    {"similarity", "similarity A B", "the cosine of two clips' speaker embeddings (the live gate keeps >= 0.3)"},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        if (args.size() != 2) co_return cliError(QStringLiteral("usage: similarity A B"));
        const std::vector<float> a = readSamples(args[0]);
        const std::vector<float> b = readSamples(args[1]);
        SpeakerGateService &gate = *SpeakerGateService::instance();
        const std::vector<double> ea = co_await gate.embed(a);
        const std::vector<double> eb = co_await gate.embed(b);
        co_await gate.unload();
        printJson(Json{{"a", args[0].toStdString()}, {"b", args[1].toStdString()}, {"similarity", dot(ea, eb)}});
        co_return 0;
    }};

const CliCommand enrollCommand{
    {"enroll", "enroll FILE...", "enrols the voiceprint of the application-support folder from clips"},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        if (args.isEmpty()) co_return cliError(QStringLiteral("usage: enroll FILE..."));
        QStringList paths;
        for (const QString &arg : args) paths << QFileInfo(arg).absoluteFilePath();
        SpeakerGateService &gate = *SpeakerGateService::instance();
        const bool enrolled = co_await gate.enrollFromClips(paths);
        co_await gate.unload();
        Json result{{"enrolled", enrolled},
                    {"clips", paths.size()},
                    {"voiceprint_file", AppPaths::appSupportFile(QLatin1String(SpeakerGateService::kVoiceprintFileName)).toStdString()}};
        if (const auto print = gate.voiceprint()) result["voiceprint"] = *print;
        printJson(result);
        co_return enrolled ? 0 : 1;
    }};

} // namespace
