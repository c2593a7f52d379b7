// SPDX-License-Identifier: MIT
// `velsa-cli onboarding conversation`: the scene headless on the virtual clock over the real
// voice capture, fed from answer files.
#include "support/cli_process.h"
#include "support/test_env.h"
#include "support/wav_fixture.h"
#include "utils/text/json.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs the command line program as a separate process and checks the JSON it prints about a whole
// onboarding conversation. A test prepares temporary directories, writes WAV files as spoken
// answers if it needs them, and passes both to runConversation. The parsed output lists the phases
// with their virtual times, the captures and the turns, and entries picks the times of one phase
// so that differences between phases can be checked to the millisecond.
struct ConversationRun {
    int exitCode = -1;
    Json out;
};

ConversationRun runConversation(const TempAppDirs &dirs, QStringList args)
{
    const CliRun run = runVelsaCli(QStringList{"onboarding", "conversation"} + args, dirs);
    // With exceptions turned off, output that is not JSON gives a discarded value, which the tests
    // check before they index into it.
    return {run.exitCode, Json::parse(run.out.toStdString(), nullptr, false)};
}

QString writeWav(const TempAppDirs &dirs, const QString &name, int ms, float amplitude)
{
    // At 16000 samples a second one millisecond is 16 samples, so 2048 ms gives 32768.
    std::vector<float> samples(std::size_t(ms) * 16);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = amplitude * float(std::sin(2 * M_PI * 220.0 * double(i) / 16000.0));
    const auto bytes = wavOf(samples, 16000, 1, WavSampleType::Int16);
    const QString path = dirs.root() + u'/' + name;
    // The file is closed, and so fully written, when this local object goes out of scope, before
    // the program is started.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

// The moment of each entry into `phase`, in order.
std::vector<std::int64_t> entries(const Json &out, const std::string &phase)
{
    std::vector<std::int64_t> at;
    for (const Json &p : out["phases"])
        if (p["phase"] == phase) at.push_back(p["t"].get<std::int64_t>());
    return at;
}

TEST(ConversationCli, DeniedMicrophoneCommitsThreeAnswersWithoutClip)
{
    TempAppDirs dirs;
    const ConversationRun run = runConversation(dirs, {"--denied"});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.out.is_discarded());
    EXPECT_EQ(run.out["phases"].back()["phase"], "done");
    // Stops the test on a wrong count, since index 1 is read below.
    ASSERT_EQ(run.out["captures"].size(), 3u);
    for (const Json &c : run.out["captures"]) EXPECT_TRUE(c["clipPath"].is_null());
    EXPECT_EQ(run.out["captures"][1]["label"], "Why voice");
    // the false start commits at the tap; 350 ms later Kivo types again
    const auto listening = entries(run.out, "listening"), typing = entries(run.out, "typing");
    ASSERT_EQ(listening.size(), 3u);
    // Typing is entered many times, so the search asks whether one entry falls exactly 350 ms
    // after the first refused answer.
    EXPECT_NE(std::find(typing.begin(), typing.end(), listening[0] + 350), typing.end());
}

TEST(ConversationCli, EachAnswerLastsItsFileAndALongOneStopsAt45s)
{
    TempAppDirs dirs;
    const QString a = writeWav(dirs, QStringLiteral("a.wav"), 2048, 0.3f);
    // Amplitude 0 makes a silent file. Silence must neither shorten the answer nor lose its clip.
    const QString b = writeWav(dirs, QStringLiteral("b.wav"), 1024, 0.0f);
    // At 50 s this file is longer than the limit, so its answer must end at 45000 ms and not at
    // the end of the file.
    const QString c = writeWav(dirs, QStringLiteral("c.wav"), 50000, 0.3f);
    const ConversationRun run = runConversation(dirs, {"--answer", a, b, c});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.out.is_discarded());
    const auto listening = entries(run.out, "listening"), transcribing = entries(run.out, "transcribing");
    ASSERT_EQ(listening.size(), 3u);
    ASSERT_EQ(transcribing.size(), 3u);
    // Listening lasts from the start of the answer to its stop, so the gap between the two entries
    // is the length of the answer.
    EXPECT_EQ(transcribing[0] - listening[0], 2048);
    EXPECT_EQ(transcribing[1] - listening[1], 1024);
    EXPECT_EQ(transcribing[2] - listening[2], 45000);
    ASSERT_EQ(run.out["captures"].size(), 3u);
    for (const Json &capture : run.out["captures"]) {
        ASSERT_TRUE(capture["clipPath"].is_string());
        // The clips lie in the temporary directories, which must still exist here, so dirs has to
        // outlive the run.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(capture["clipPath"].get<std::string>())));
    }
    int captured = 0;
    // Each matching turn adds 1, as the comparison yields a boolean.
    for (const Json &t : run.out["turns"]) captured += t["kind"] == "user" && t["text"] == "Got it — captured ✓";
    EXPECT_EQ(captured, 3); // the silent answer too
}

} // namespace
