// SPDX-License-Identifier: MIT
#include "cli.h"

#include "data/app_database.h"
#include "utils/audio/audio_format.h"
#include "utils/audio/pcm_wav.h"
#include "utils/audio/wav_file_reader.h"
#include "services/voice/voice_signal_pipeline.h"
#include "utils/files/clip_stream.h"
#include "utils/async/compute_lane.h"
#include "utils/files/file_modes.h"
#include "utils/text/time.h"

#include <QCoreApplication>
#include <QFile>
#include <QCoroTask>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace {
struct Entry {
    std::string usage;
    CliCommand::Run run;
};
std::map<std::string, Entry> &registry()
{
    static std::map<std::string, Entry> r;
    return r;
}

void printUsage(std::FILE *to)
{
    std::fprintf(to, "usage: velsa-cli COMMAND [ARGS]   (velsa-cli --help | --version)\ncommands:\n");
    for (const auto &[name, entry] : registry()) std::fprintf(to, "  %s\n", entry.usage.c_str());
}

// A command line that names no known command: the problem, then the list, exit code 2.
int usage(const QString &problem)
{
    std::fprintf(stderr, "velsa-cli: %s\n", problem.toUtf8().constData());
    printUsage(stderr);
    return 2;
}

QCoro::Task<> runCommand(CliCommand::Run run, QStringList args, int *exitCode)
{
    try {
        *exitCode = co_await run(std::move(args));
    } catch (const std::exception &e) {
        *exitCode = cliError(AppDatabase::instance().describeError(e));
    }
    QCoreApplication::exit(*exitCode);
}
} // namespace

CliCommand::CliCommand(const char *name, const char *usage, Run run)
{
    registry()[name] = Entry{usage, std::move(run)};
}

void printJson(const Json &value)
{
    const std::string text = value.dump(2);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int cliError(const QString &message)
{
    std::fprintf(stderr, "velsa-cli: %s\n", message.toUtf8().constData());
    return 1;
}

std::vector<float> readAudioFileForCli(const QString &path)
{
    QFile file(path);
    if (!file.exists()) throw std::runtime_error("no such file: " + path.toStdString());
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    file.close();
    // Streamed into room reserved from a WAV's header, so the samples are held once, without
    // the copies of a growing vector (and only the first 45 minutes of a longer file).
    std::vector<float> samples;
    std::string why;
    bool decoded = false;
    try {
        std::string notWav;
        if (const auto wav = WavFileReader::open(QFile::encodeName(path).toStdString(), notWav)) {
            const double expected = double(wav->totalFrames()) * pcm::kSampleRateHz / wav->format().sampleRateHz;
            samples.reserve(static_cast<std::size_t>(std::min(expected, double(pcm::kMaxRecordingSamples))) + 1024);
        }
        decoded = streamClipFile(
            path, [&samples](std::span<const float> block) { samples.insert(samples.end(), block.begin(), block.end()); }, why);
    } catch (const std::exception &e) {
        why = e.what();
    }
    if (!decoded) throw std::runtime_error("not a readable audio file: " + path.toStdString() + " (" + why + ")");
    return samples;
}

int main(int argc, char **argv)
{
    useOwnerOnlyFileModes();  // what the command line stores is as private as the app's files
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velsa"));
    QCoreApplication::setApplicationName(QStringLiteral("Velsa"));
    Clock::applyEnvironment();  // VELSA_NOW, as in the app
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage(QStringLiteral("no command given"));
    const QString first = args.takeFirst();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        printUsage(stdout);
        return 0;
    }
    if (first == QLatin1String("--version")) {
        std::printf("velsa-cli %s\n", VELSA_VERSION);
        return 0;
    }
    // A two-word command ("onboarding finish") before the one-word command of its first word.
    auto it = args.isEmpty() ? registry().end() : registry().find((first + u' ' + args.first()).toStdString());
    if (it != registry().end()) {
        args.removeFirst();
    } else {
        it = registry().find(first.toStdString());
    }
    if (it == registry().end()) return usage(QStringLiteral("unknown command: ") + first);
    int exitCode = 1;
    QTimer::singleShot(0, [&] { runCommand(it->second.run, args, &exitCode); });
    app.exec();
    // Work a command left on the lane (a model warm-up) ends before the statics go.
    ComputeLane::instance().drain();
    return exitCode;
}
