// SPDX-License-Identifier: MIT
// Runs velsa-cli's intervention and reset commands and compares their output with the expected
// JSON in tests/fixtures/cli (VELSA_UPDATE_GOLDEN=1 rewrites the expected files).
#include "utils/text/json.h"
#include "support/json_printer.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Runs velsa-cli once per table row and holds its output against stored files, either byte for
// byte or as JSON with a small tolerance for reals. Arguments pass through runCli, which turns "@"
// into the fixture directory, and the result goes to readExpected and sameJson for the comparison.
// Two further tests check the cue manifest for duplicates and the exit code and message for bad
// arguments. With the update variable set, the first test rewrites each file before it compares,
// so it then tests little more than that the commands succeed.
const QString kData = QStringLiteral(VELSA_TEST_FIXTURES_DIR "/cli/");

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

// The arguments are taken by value because "@" is replaced in place, anywhere in an argument:
// "@frames.json" becomes the full fixture path. A timeout is recorded as a failure but does not
// stop the caller, which still gets whatever was read.
CliRun runCli(QStringList args)
{
    for (QString &arg : args) arg.replace(QStringLiteral("@"), kData);
    QProcess process;
    process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Equal, with reals allowed to differ in the last bits.
bool sameJson(const Json &a, const Json &b)
{
    // Numbers come before the type check, so an integer 3 equals a real 3.0. The tolerance scales
    // with b, the expected side: 1e-12 up to a size of 1, and 3.6e-7 for 360000.
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(y));
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Equal sizes, checked above, keep ib within its range while ia drives the loop. Keys are
        // compared pair by pair in iteration order.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !sameJson(ia.value(), ib.value())) return false;
        return true;
    }
    // Strings, booleans and null are left here and must match exactly.
    return a == b;
}

// An unreadable file gives an empty text, so the failure shows up in the caller's comparison.
std::string readExpected(const QString &name)
{
    QFile file(kData + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

TEST(InterventionsResetsCli, Commands_MatchTheExpectedOutput)
{
    // Several rows sit on either side of an edge: 13:59:59 and 14:00:00 have separate expected
    // files, and the box timeline is asked at 101.999 and at 102.
    const struct {
        QStringList args;
        const char *expected;
        bool exactText; // compared byte for byte (the stored text)
    } cases[] = {
        {{"qualify", "--duration-ms", "360000", "@frames.json", "--previous", "@previous.json"}, "qualify_expected.json", true},
        {{"qualify", "--duration-ms", "299999", "@frames.json"}, "qualify_short_expected.json", true},
        {{"recommend", "@fatigue_breathing.json", "--time", "2026-03-02T13:59:59"}, "recommend_morning_expected.json", false},
        {{"recommend", "@fatigue_breathing.json", "--time", "2026-03-02T14:00:00"}, "recommend_afternoon_expected.json", false},
        {{"recommend", "@energy_only.json", "--time", "2026-03-02T09:00:00"}, "recommend_none_expected.json", false},
        {{"timeline", "box", "begin", "3", "7.5", "10", "30", "stop", "40", "begin", "101.999", "102", "200"}, "timeline_box_expected.json", false},
        {{"timeline", "sigh", "begin", "8", "8.5"}, "timeline_sigh_expected.json", false},
        {{"timeline", "pmr", "--fps", "60"}, "timeline_pmr_60fps_expected.json", false},
        {{"grounding", "tap", "begin", "tap4", "tap", "stop", "begin", "tap7", "tap8", "tap"}, "grounding_expected.json", false},
        {{"cue-manifest"}, "cue_manifest_expected.json", false},
        {{"clip-key", "abc"}, "clip_key_expected.json", false},
    };
    const bool update = qEnvironmentVariableIsSet("VELSA_UPDATE_GOLDEN");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun run = runCli(c.args);
        // Checked before the update below, so a failing command never overwrites its expected
        // file. It also ends the test, leaving later rows unrun.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (update) {
            // The file object closes at the end of this block, which writes the text out before
            // readExpected opens the same file.
            QFile out(kData + QString::fromLatin1(c.expected));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray::fromStdString(run.out));
        }
        const std::string expected = readExpected(QString::fromLatin1(c.expected));
        if (c.exactText) {
            EXPECT_EQ(run.out, expected);
        } else {
            const auto got = parseJson(run.out), want = parseJson(expected);
            ASSERT_TRUE(got && want) << run.out;
            EXPECT_TRUE(sameJson(*got, *want)) << got->dump(2);
        }
    }
}

TEST(InterventionsResetsCli, CueManifest_KeysUniqueAndEveryLineListed)
{
    const CliRun run = runCli({"cue-manifest"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto manifest = parseJson(run.out);
    ASSERT_TRUE(manifest && manifest->is_array());
    std::set<std::string> keys, texts;
    for (const Json &entry : *manifest) {
        keys.insert(entry["key"].get<std::string>());
        texts.insert(entry["text"].get<std::string>());
    }
    // A set drops repeats, so three entries with keys a, b, a would leave 2 against 3.
    EXPECT_EQ(keys.size(), manifest->size());
    EXPECT_EQ(texts.size(), manifest->size());
    // These two lines also make an empty manifest fail, which the size checks alone would let
    // through.
    EXPECT_TRUE(texts.count("Well done. Take a moment, then tell me how you feel."));
    EXPECT_TRUE(texts.count("Well done. You are here. Tell me how you feel now."));
}

TEST(InterventionsResetsCli, BadInput_FailsWithAMessage)
{
    const QStringList cases[] = {
        {"qualify", "--duration-ms", "300000", "@missing.json"},
        {"qualify", "--duration-ms", "five", "@frames.json"},
        {"qualify", "--duration-ms", "300000", "@fatigue_breathing.json"}, // not a list
        {"recommend", "@fatigue_breathing.json", "--time", "14:00"},
        {"timeline", "nope", "begin"},
        {"timeline", "box", "begin", "soon"},
        {"grounding", "begin", "tapx"},
    };
    // EXPECT is used throughout, so one bad row does not hide the others. The exit code must be
    // exactly 1, and only the prefix of the message is checked, not its wording.
    for (const QStringList &args : cases) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(run.err.find("velsa-cli: "), std::string::npos);
    }
}
