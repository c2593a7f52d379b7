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
#include "utils/install/install_layout.h"
#include "utils/text/time.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QCoroTask>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <variant>

namespace {
struct Entry {
    CliCommandInfo info;
    CliCommand::Run run;
};
std::map<std::string, Entry> &registry()
{
    static std::map<std::string, Entry> r;
    return r;
}

constexpr const char *kHelpSummary = "print this command's usage";
// The program with the commands that need the screens' libraries (tools/CMakeLists.txt names it so).
constexpr const char *kHelper = "velsa-cli-ui";

QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

void printUsage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: velsa-cli COMMAND [ARGS]   (velsa-cli --help | --version)\n"
                 "velsa-cli COMMAND --help prints one command's usage and options.\ncommands:\n");
    for (const CliCommandInfo *info : cliCommands()) {
        // The synopsis, then the summary two spaces or more after it (on a line of its own
        // after a long synopsis).
        const std::string synopsis = info->synopsis;
        if (synopsis.size() <= 36) {
            std::fprintf(to, "  %-36s  %s\n", synopsis.c_str(), info->summary);
        } else {
            std::fprintf(to, "  %s\n  %-36s  %s\n", synopsis.c_str(), "", info->summary);
        }
    }
}

void printCommandUsage(const CliCommandInfo &info, std::FILE *to)
{
    std::fprintf(to, "usage: velsa-cli %s\n%s\n\noptions:\n", info.synopsis, info.summary);
    auto line = [to](const QString &form, const char *description) {
        std::fprintf(to, "  %-24s %s\n", form.toUtf8().constData(), description);
    };
    for (const CliOption &option : info.options) {
        QString form = QStringLiteral("--") + QLatin1String(option.name);
        if (option.valueName) form += u' ' + QLatin1String(option.valueName);
        line(form, option.description);
    }
    line(QStringLiteral("-h, --help"), kHelpSummary);
}

// A command line that names no known command: the problem, then the list, exit code 2.
int usage(const QString &problem)
{
    std::fprintf(stderr, "velsa-cli: %s\n", problem.toUtf8().constData());
    printUsage(stderr);
    return 2;
}

// A command line its command's parser refuses: the problem, then the command's synopsis.
int commandUsage(const CliCommandInfo &info, const QString &problem)
{
    std::fprintf(stderr, "velsa-cli: %s: %s\nusage: velsa-cli %s   (velsa-cli %s --help for its options)\n", info.name,
                 problem.toUtf8().constData(), info.synopsis, info.name);
    return 2;
}

QCoro::Task<> runCommand(CliCommand::Run run, CliArgs args, int *exitCode)
{
    try {
        *exitCode = co_await run(std::move(args));
    } catch (const std::exception &e) {
        *exitCode = cliError(AppDatabase::instance().describeError(e));
    }
    QCoreApplication::exit(*exitCode);
}

// The command's words and options, or the exit code when the command does not run (its usage
// was asked for, or the parser refused the line).
std::variant<CliArgs, int> parseCommandLine(const CliCommandInfo &info, const QStringList &words)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString::fromLatin1(kHelpSummary));
    parser.addOption(help);
    for (const CliOption &option : info.options)
        parser.addOption(QCommandLineOption(QLatin1String(option.name), QString::fromUtf8(option.description),
                                            option.valueName ? QString::fromLatin1(option.valueName) : QString()));
    if (!parser.parse(QStringList{QStringLiteral("velsa-cli")} + words)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) return commandUsage(info, QStringLiteral("unknown option ") + dashed(unknown.first()));
        for (const CliOption &option : info.options) {
            if (option.valueName && parser.errorText().contains(QStringLiteral("'--%1'").arg(QLatin1String(option.name))))
                return commandUsage(info, QStringLiteral("--%1 needs a value (%2)").arg(QLatin1String(option.name), QLatin1String(option.valueName)));
        }
        return commandUsage(info, parser.errorText());
    }
    if (parser.isSet(help)) {
        printCommandUsage(info, stdout);
        return 0;
    }
    CliArgs args;
    args.positional = parser.positionalArguments();
    for (const CliOption &option : info.options) {
        const QString name = QLatin1String(option.name);
        if (!parser.isSet(name)) continue;
        args.options.insert(name, option.valueName ? parser.values(name) : QStringList());
    }
    return args;
}

// The command the words name: a two-word command ("onboarding finish") before the one-word
// command of its first word. Takes the name's words off `words`.
const Entry *findCommand(QStringList &words)
{
    auto &commands = registry();
    if (words.size() >= 2) {
        if (const auto it = commands.find((words[0] + u' ' + words[1]).toStdString()); it != commands.end()) {
            words.remove(0, 2);
            return &it->second;
        }
    }
    if (const auto it = commands.find(words.value(0).toStdString()); it != commands.end()) {
        words.removeFirst();
        return &it->second;
    }
    return nullptr;
}

// A command of the helper program: it runs in this process's place, with the same arguments and
// environment. Returns only when it cannot be started.
int runInHelper(char **argv)
{
    const std::string helper = InstallLayout::helperProgram(kHelper).string();
    ::execv(helper.c_str(), argv);
    return cliError(QStringLiteral("cannot run %1: %2").arg(QString::fromStdString(helper), QString::fromLocal8Bit(std::strerror(errno))));
}

// `text` as a C++ string literal; every byte outside printable ASCII as an octal escape, which
// (unlike \x) never runs on into the next character.
std::string cppLiteral(const char *text)
{
    if (!text) return "nullptr";
    std::string out = "\"";
    for (const unsigned char c : std::string_view(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + '"';
}

// The C++ source of velsa-cli's table of this program's commands, which velsa-cli hands on to it.
std::string commandTable()
{
    std::ostringstream out;
    out << "// Written by " << kHelper << " --command-table: the commands velsa-cli runs in it.\n"
           "#include \"cli.h\"\n\nnamespace {\nconst CliCommand helperCommands[] = {\n";
    for (const CliCommandInfo *info : cliCommands()) {
        out << "    CliCommand({" << cppLiteral(info->name) << ",\n                " << cppLiteral(info->synopsis) << ",\n                "
            << cppLiteral(info->summary) << ",\n                {";
        for (const CliOption &option : info->options)
            out << "{" << cppLiteral(option.name) << ", " << cppLiteral(option.valueName) << ", " << cppLiteral(option.description) << "}, ";
        out << "},\n                " << (info->gui ? "true" : "false") << "}),\n";
    }
    out << "};\n} // namespace\n";
    return out.str();
}

// Writes the table to `path` unless it already holds it (so velsa-cli is rebuilt only when it changed).
int writeCommandTable(const QString &path)
{
    const std::string table = commandTable();
    const std::string file = QFile::encodeName(path).toStdString();
    std::ifstream in(file, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == table) return 0;
    in.close();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << table;
    out.close();
    if (!out) return cliError(QStringLiteral("cannot write ") + path);
    return 0;
}
} // namespace

std::optional<QString> CliArgs::value(const char *name) const
{
    const auto it = options.constFind(QLatin1String(name));
    if (it == options.cend() || it->isEmpty()) return std::nullopt;
    return it->last();
}

CliCommand::CliCommand(CliCommandInfo info, Run run)
{
    const std::string name = info.name;
    registry()[name] = Entry{std::move(info), std::move(run)};
}

CliCommand::CliCommand(CliCommandInfo info) : CliCommand(std::move(info), Run()) {}

std::vector<const CliCommandInfo *> cliCommands()
{
    std::vector<const CliCommandInfo *> infos;
    for (const auto &[name, entry] : registry()) infos.push_back(&entry.info);
    return infos;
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
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    if (words.isEmpty()) return usage(QStringLiteral("no command given"));
    const QString first = words.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        words.removeFirst();
        if (words.isEmpty()) {
            printUsage(stdout);
            return 0;
        }
        const Entry *entry = findCommand(words);
        if (!entry) return usage(QStringLiteral("unknown command: ") + words.join(u' '));
        printCommandUsage(entry->info, stdout);
        return 0;
    }
    if (first == QLatin1String("--version")) {
        std::printf("velsa-cli %s\n", VELSA_VERSION);
        return 0;
    }
    if (first == QLatin1String("--manual") && words.size() == 2) {  // the build writes the manual pages so
        const std::string page = cliManualPage(words[1]);
        if (page.empty()) return usage(QStringLiteral("no manual page ") + words[1]);
        std::fwrite(page.data(), 1, page.size(), stdout);
        return 0;
    }
    if (first == QLatin1String("--command-table") && words.size() == 2) return writeCommandTable(words[1]);  // the build, in the helper
    if (first.startsWith(u'-')) return usage(QStringLiteral("unknown option ") + first);
    const Entry *entry = findCommand(words);
    if (!entry) return usage(QStringLiteral("unknown command: ") + first);
    std::variant<CliArgs, int> parsed = parseCommandLine(entry->info, words);
    if (const int *exitCode = std::get_if<int>(&parsed)) return *exitCode;
    if (!entry->run) return runInHelper(argv);

    const std::unique_ptr<QCoreApplication> app = makeCliApplication(entry->info, argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velsa"));
    QCoreApplication::setApplicationName(QStringLiteral("Velsa"));
    Clock::applyEnvironment();  // VELSA_NOW, as in the app
    int exitCode = 1;
    QTimer::singleShot(0, [&] { runCommand(entry->run, std::get<CliArgs>(std::move(parsed)), &exitCode); });
    app->exec();
    // Work a command left on the lane (a model warm-up) ends before the statics go.
    ComputeLane::instance().drain();
    return exitCode;
}
