// SPDX-License-Identifier: MIT
// velsa-cli as a user meets it: help and version succeed, and every failure exits non-zero
// with one message that names the kind of fault and the file.
#include "utils/audio/pcm_wav.h"
#include "support/cli_process.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
CliRun runCli(const QStringList &args, const TempAppDirs &dirs) { return runVelsaCli(args, dirs, 60000); }

// Writes `content` under the test's temporary root and returns the path. The file is closed on
// return, so the program started afterwards reads it whole.
QString givenFile(const TempAppDirs &dirs, const QString &name, const QByteArray &content)
{
    const QString path = dirs.root() + u'/' + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Silence as 16-bit PCM: two zero bytes per sample, wrapped by pcm16ToWav. The length in samples
// is the only thing a caller chooses.
QByteArray wavOfSamples(std::size_t samples)
{
    const std::vector<std::uint8_t> pcm(samples * 2, 0);
    const auto wav = pcm16ToWav(pcm);
    return QByteArray(reinterpret_cast<const char *>(wav.data()), static_cast<qsizetype>(wav.size()));
}
} // namespace

TEST(CliErrors, HelpAndVersion_ExitZeroOnStdout)
{
    TempAppDirs dirs;
    const CliRun help = runCli({QStringLiteral("--help")}, dirs);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("usage: velsa-cli COMMAND")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("analyze FILE")));
    const CliRun version = runCli({QStringLiteral("--version")}, dirs);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("velsa-cli " VELSA_VERSION "\n"));
}

TEST(CliErrors, Failures_NonZeroWithOneMessageNamingTheFault)
{
    TempAppDirs dirs;
    const QString missing = dirs.root() + QStringLiteral("/absent.wav");
    const QString junk = givenFile(dirs, QStringLiteral("junk.wav"), QByteArray(5000, 'x'));
    // At 16000 samples a second, 8000 samples last 500 ms, half of the 1000 ms that analyze asks
    // for in its message.
    const QString short500ms = givenFile(dirs, QStringLiteral("short.wav"), wavOfSamples(8000));
    QByteArray twelveBit = wavOfSamples(16000);
    // In a WAV header with a plain 16-byte format chunk, byte 34 is the low byte of the bits per
    // sample: 12 for the RIFF part, 8 for the chunk's head, then 14 into its fields. Turning 16
    // into 12 spoils the depth alone, and 16000 samples make a full second, so length cannot be
    // the fault reported.
    twelveBit[34] = 12;
    const QString twelve = givenFile(dirs, QStringLiteral("twelve.wav"), twelveBit);
    // Cut off after the key, this text fails in the JSON parser, whereas "{}" below parses and
    // fails only because it has no feature values. The two must give different messages.
    const QString malformed = givenFile(dirs, QStringLiteral("bad.json"), "{\"rms_mean\": ");
    const QString empty = givenFile(dirs, QStringLiteral("empty.json"), "{}");
    const QString baseline = QStringLiteral(VELSA_TEST_FIXTURES_DIR "/scoring/baseline_unit.json");
    const QString snapshot = QStringLiteral(VELSA_TEST_FIXTURES_DIR "/scoring/snapshot_moved.json");

    struct Case {
        QStringList args;
        int exitCode;
        QString message;  // the whole first line of stderr after "velsa-cli: "
    };
    // A missing or unknown top-level command exits with 2; the other cases, a missing or unknown
    // db subcommand among them, exit with 1. Each score case has one faulty file, so the message
    // can only be about that one: the snapshot cases pair it with a good baseline, and the last
    // case gives a valid snapshot in the baseline's place.
    const Case cases[] = {
        {{}, 2, QStringLiteral("no command given")},
        {{QStringLiteral("frob")}, 2, QStringLiteral("unknown command: frob")},
        {{QStringLiteral("db")}, 1, QStringLiteral("db needs a subcommand: db open | db today")},
        {{QStringLiteral("db"), QStringLiteral("drop")}, 1, QStringLiteral("unknown db subcommand: drop (db open | db today)")},
        {{QStringLiteral("analyze"), missing, QStringLiteral("--no-affect")}, 1, QStringLiteral("no such file: ") + missing},
        {{QStringLiteral("analyze"), junk, QStringLiteral("--no-affect")}, 1, QStringLiteral("not a readable audio file: %1 (not a WAV file)").arg(junk)},
        {{QStringLiteral("analyze"), twelve, QStringLiteral("--no-affect")}, 1, QStringLiteral("not a readable audio file: %1 (unsupported WAV sample depth: 12-bit integer)").arg(twelve)},
        {{QStringLiteral("analyze"), short500ms, QStringLiteral("--no-affect")}, 1, QStringLiteral("too short: %1 holds 500 ms of audio (at least 1000 ms are needed)").arg(short500ms)},
        {{QStringLiteral("vad"), missing}, 1, QStringLiteral("no such file: ") + missing},
        {{QStringLiteral("embed"), junk}, 1, QStringLiteral("not a readable audio file: %1 (not a WAV file)").arg(junk)},
        {{QStringLiteral("encode"), twelve, dirs.root() + QStringLiteral("/out.opus")}, 1, QStringLiteral("not a readable audio file: %1 (unsupported WAV sample depth: 12-bit integer)").arg(twelve)},
        {{QStringLiteral("trend"), QStringLiteral("mood")}, 1, QStringLiteral("Unknown dimension: mood (valid keys: energy, stress, confidence, fatigue, vocal_strain, articulation, breathing)")},
        {{QStringLiteral("score"), QStringLiteral("--snapshot"), missing, QStringLiteral("--baseline"), baseline}, 1, QStringLiteral("no such file: ") + missing},
        {{QStringLiteral("score"), QStringLiteral("--snapshot"), malformed, QStringLiteral("--baseline"), baseline}, 1, QStringLiteral("not valid JSON: ") + malformed},
        {{QStringLiteral("score"), QStringLiteral("--snapshot"), empty, QStringLiteral("--baseline"), baseline}, 1, QStringLiteral("not a snapshot: %1 (it holds no feature values)").arg(empty)},
        {{QStringLiteral("score"), QStringLiteral("--snapshot"), snapshot, QStringLiteral("--baseline"), snapshot}, 1, QStringLiteral("not a baseline set or bundle: ") + snapshot},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = runCli(c.args, dirs);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // A failed command must leave stdout empty, so that a script reading it never takes an
        // error for a result. Comparing as std::string makes a mismatch print as readable text.
        EXPECT_EQ(run.out.toStdString(), "");
        QStringList messages;
        // Collects the lines that carry the program's prefix, 11 characters long with its space,
        // and passes over other stderr output. Joining them with newlines makes a second message
        // fail the comparison too, which is how "one message" is checked.
        for (const QString &line : run.err.split(u'\n'))
            if (line.startsWith(QStringLiteral("velsa-cli: "))) messages << line.mid(11);
        EXPECT_EQ(messages.join(u'\n').toStdString(), c.message.toStdString()) << run.err.toStdString();
    }
}
