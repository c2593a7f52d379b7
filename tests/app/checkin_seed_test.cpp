// SPDX-License-Identifier: MIT
// Seeding known check-ins through the repository, and the CLI around it.
#include "devtools/checkin_seed.h"
#include "data/health_items_repository.h"
#include "data/repository_test_support.h"
#include "support/json_printer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

// Feeds check-in documents to seedCheckIns and reads the result back through raw rows and the
// repository, then does the same through the command-line tool. Input files are written under the
// fixture's temporary root, and clip paths in a document are resolved against the folder passed
// along with it. The fixture's store is shared by seeding, reading and the child process, so row
// counts show what each step really stored.
class CheckInSeed : public RepositoryTest
{
protected:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dirs.root() + u'/' + name;
        // `name` may contain folders, as in "seed/clips/a.opus", and opening a file for writing
        // does not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // EXPECT, because gtest's ASSERT returns without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(CheckInSeed, FullRow_EveryFieldStoredWhereTheAppReadsIt)
{
    // The document names this clip "clips/a.opus"; the base folder passed to seedCheckIns supplies
    // the "seed" part.
    writeFile(QStringLiteral("seed/clips/a.opus"), "VEOP-fake");
    const Json document = *parseJson(R"({"checkins": [
        {"reported_at": "2026-03-01T23:30:00.000Z", "utc_offset_minutes": 60, "description": "Evening",
         "note": "  tired  ", "frames": [{"t": 10000, "markers": {"stress": 61}}],
         "voice_signals": {"duration_ms": 30000, "word_count": 0, "speech_ms": 24000, "f0_mean_hz": 182.5},
         "marker_ratings": {"__session_fit": 1},
         "clip": "clips/a.opus", "qualification": {"qualifies": true}},
        {"reported_at": "2026-03-02T08:00:00Z", "marker_ratings": {"__session_fit": -1, "stress": 2.7}}
    ]})");
    // Sets the clock to an hour after the later row, so both seeded times lie in the past whatever
    // the real date.
    givenNow("2026-03-02T09:00:00.000Z");
    const auto ids = runTask(seedCheckIns(document, dirs.root() + QStringLiteral("/seed")));
    ASSERT_EQ(ids.size(), 2u);

    const Json first = rowOf(ids[0]);
    // The moment stays in UTC while the date and time of day follow the offset: 23:30 plus 60
    // minutes falls on 2 March, at night.
    EXPECT_EQ(first["reported_at"], "2026-03-01T23:30:00.000Z");
    EXPECT_EQ(first["utc_offset_minutes"], 60);
    EXPECT_EQ(first["event_date"], "2026-03-02") << "the capture's wall clock, 00:30 next day";
    EXPECT_EQ(first["time_of_day"], "night");
    EXPECT_EQ(first["description"], "Evening");
    EXPECT_EQ(first["user_note"], "tired");
    // The column holds JSON text, so it is parsed before comparing; key order and spacing then do
    // not matter.
    EXPECT_EQ(*parseJson(first["marker_ratings"].get<std::string>()), Json({{"__session_fit", 1}}));
    const QString clip = QString::fromStdString(first["voice_clip_path"].get<std::string>());
    // The stored path points into the app's recordings folder, not at the seed file, so the
    // check-in does not depend on the seed folder.
    EXPECT_TRUE(clip.startsWith(dirs.documents() + QStringLiteral("/recordings/conv_"))) << clip.toStdString();
    EXPECT_TRUE(QFileInfo::exists(clip));
    EXPECT_EQ(voiceSignalsOf(ids[0])["f0_mean_hz"], 182.5);
    HealthItemsRepository repository;
    const auto frames = runTask(repository.getObservationFrames(ids[0]));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["markers"]["stress"], 61);
    EXPECT_EQ(runTask(repository.getInterventionQualification(ids[0])), Json({{"qualifies", true}}));

    const Json second = rowOf(ids[1]);
    // 2.7 is stored as 2: the fraction is dropped, not rounded. The negative rating is kept.
    EXPECT_EQ(*parseJson(second["marker_ratings"].get<std::string>()), Json({{"__session_fit", -1}, {"stress", 2}}));
    const auto listed = runTask(repository.fetchObservationsSince());
    ASSERT_EQ(listed.size(), 2u);
    // Ids come back in document order, the list by time: the second row, 2 March 08:00, precedes
    // the first, 1 March 23:30.
    EXPECT_EQ(listed[0].id, ids[1]) << "newest first, by the seeded times";
}

TEST_F(CheckInSeed, MalformedRow_NothingWritten)
{
    // Each document breaks one rule. In the first, a good row comes before the bad one, so writing
    // row by row would leave a count of 1 instead of 0. Apart from the last, they also show that a
    // bare array may stand in for the "checkins" object.
    const char *documents[] = {
        R"([{"reported_at": "2026-03-01T08:00:00Z"}, {"reported_at": "soon"}])",
        R"([{"reported_at": "2026-03-01T08:00:00Z", "frames": [1, 2]}])",
        R"([{"reported_at": "2026-03-01T08:00:00Z", "voice_signals": {"duration_ms": 1, "word_count": 0, "speech_ms": 1, "f0_mean_hz": "high"}}])",
        R"([{"reported_at": "2026-03-01T08:00:00Z", "clip": "missing.opus"}])",
        R"({"rows": []})",
    };
    for (const char *text : documents) {
        EXPECT_THROW(runTask(seedCheckIns(*parseJson(text), dirs.root())), SeedError) << text;
        EXPECT_EQ(countRows("health_observations"), 0) << text;
    }
}

TEST_F(CheckInSeed, Cli_SeedsAndPrintsIds_BadFileExitsOne)
{
    const QString good = writeFile(QStringLiteral("good.json"), R"([{"reported_at": "2026-03-01T08:00:00Z", "description": "One"}])");
    const QString bad = writeFile(QStringLiteral("bad.json"), "{not json");
    QProcess cli;
    // No environment is set, so the tool inherits this process's. countRows below can see the new
    // row only if both resolve to the same store.
    cli.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("seed"), good});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const auto out = parseJson(cli.readAllStandardOutput().toStdString());
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["seeded"], 1);
    EXPECT_EQ(countRows("health_observations"), 1);

    // A QProcess can be started again only once its previous run has finished, which the wait
    // above ensures.
    cli.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("seed"), bad});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_TRUE(cli.readAllStandardError().contains("not valid JSON"));
}
