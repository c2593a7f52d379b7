// SPDX-License-Identifier: MIT
// The start-up repair of check-ins an older build's step-by-step save left incomplete, over a
// small store planted as that build left it after kills: rows with their clip but without
// features, frames or qualification, one of them missing from the sync outbox.
#include "services/checkin/checkin_repair.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"
#include "support/wav_fixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The helpers plant each part of a check-in separately (its clip, its outbox row), so a test can
// build the state left by a kill between any two of them.
class CheckInRepairTest : public RepositoryTest
{
protected:
    // A two-second tone: its analysis gives features.
    QString givenAudioClip(const QString &name)
    {
        const QString path = dirs.documents() + QStringLiteral("/recordings/") + name;
        QDir().mkpath(dirs.documents() + QStringLiteral("/recordings"));
        // 32000 samples at 16000 per second make the two seconds; the tone is 180 Hz at 0.4 of
        // full scale.
        std::vector<float> samples(32000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.4f * std::sin(2.0 * M_PI * 180.0 * double(i) / 16000.0);
        // The bytes are WAV even though the callers give the file an .opus name, and the test
        // still expects features from it.
        const auto bytes = wavOf(samples, 16000, 1, WavSampleType::Int16);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    void givenQueued(const std::string &uuid)
    {
        // The row is written directly, without the app's own queueing, so the test decides exactly
        // which check-ins are queued.
        db().exec("INSERT INTO sync_outbox (uuid, op, queued_at) VALUES ('" + uuid + "', 'upsert', '2026-03-01T08:00:00.000Z')");
    }
    bool outboxHas(const std::string &uuid)
    {
        for (const Json &row : outbox())
            if (row["uuid"] == uuid) return true;
        return false;
    }
};

} // namespace

TEST_F(CheckInRepairTest, Run_RowsLeftByKilledSaves_CompletedFromClipsQueuedAndReportedOnce)
{
    GivenCheckIn queuedBare;  // killed after the row was queued
    queuedBare.uuid = "a-queued";
    queuedBare.clipPath = givenAudioClip(QStringLiteral("conv_1.opus")).toStdString();
    const std::int64_t a = givenCheckIn(queuedBare);
    givenQueued("a-queued");
    GivenCheckIn unqueuedBare;  // killed between the row and its outbox row
    unqueuedBare.uuid = "b-unqueued";
    unqueuedBare.clipPath = givenAudioClip(QStringLiteral("conv_2.opus")).toStdString();
    const std::int64_t b = givenCheckIn(unqueuedBare);
    GivenCheckIn clipGone;
    clipGone.uuid = "c-clip-gone";
    // Only the path is stored; no file is written there.
    clipGone.clipPath = (dirs.documents() + QStringLiteral("/recordings/conv_3.opus")).toStdString();
    const std::int64_t c = givenCheckIn(clipGone);
    GivenCheckIn whole;  // a whole check-in is left alone
    whole.uuid = "d-whole";
    // Frames and qualification are set but features are not. The repair must still pass this row
    // over, so missing features alone don't make a check-in incomplete.
    whole.frames = "[]";
    whole.qualification = R"({"qualification_version":1})";
    const std::int64_t d = givenCheckIn(whole);

    testing::internal::CaptureStderr();
    const CheckInRepairReport report = runTask(repairIncompleteCheckIns());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(report.ran);
    // The three are a, b and c. Features come back for a and b, whose clips exist; b and c are
    // queued, since a already has its outbox row.
    EXPECT_EQ(report.found, 3);
    EXPECT_EQ(report.featuresRestored, 2);
    EXPECT_EQ(report.queued, 2);
    EXPECT_EQ(voiceSignalsOf(a)["observation_id"], a);
    // The clip lasts 2000 ms; the lower bound leaves the analysis some room at the edges.
    EXPECT_GT(voiceSignalsOf(b)["duration_ms"].get<std::int64_t>(), 1500);
    EXPECT_TRUE(voiceSignalsOf(c).is_null());
    EXPECT_TRUE(voiceSignalsOf(d).is_null());
    for (const char *uuid : {"a-queued", "b-unqueued", "c-clip-gone"}) EXPECT_TRUE(outboxHas(uuid)) << uuid;
    EXPECT_FALSE(outboxHas("d-whole"));
    // The message is built as a QString to put in b's id, then converted to UTF-8 to match the
    // captured bytes.
    EXPECT_NE(log.find(QStringLiteral("🩹 [checkin] check-in %1 has no features, frames or qualification").arg(b).toStdString()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("features restored from its clip; put back into the sync outbox it was missing from"), std::string::npos) << log;
    EXPECT_NE(log.find("its clip is gone, so it keeps no features"), std::string::npos) << log;
    EXPECT_NE(log.find("3 check-in(s) without features, frames or qualification: features restored for 2, 2 put back into the sync outbox"),
              std::string::npos)
        << log;

    // The second run needs a capture of its own, as the first was ended when its text was taken.
    // The check-in without a clip still has no features, yet the repair neither runs again nor
    // logs it again.
    testing::internal::CaptureStderr();
    const CheckInRepairReport again = runTask(repairIncompleteCheckIns());
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[checkin]"), std::string::npos) << "reported once";
    EXPECT_FALSE(again.ran);
}
