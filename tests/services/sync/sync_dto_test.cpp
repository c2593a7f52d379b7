// SPDX-License-Identifier: MIT
#include "services/sync/sync_dto.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"

#include <QFile>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace {

// Checks the JSON that SyncDto builds for a check-in and for a deletion, and how it parses marker
// ratings. The fixture plants a row, raw SQL fills in columns and side tables, and build() runs
// the asynchronous builder to its end. Whole documents are then compared as text with golden files
// that went through the same dump, so a difference in one key fails the case. Both constants below
// are passed to every builder call; changing either can invalidate the golden files.
const QString kUser = QStringLiteral("user-1");
const QString kQueued = QStringLiteral("2026-03-02T08:00:00.250Z");

// A missing or malformed file comes back as a message instead of a thrown error. The message can't
// equal a dumped document, so the caller's EXPECT_EQ fails and prints the reason beside the actual
// text.
std::string golden(const char *name)
{
    QFile file(QStringLiteral(VELSA_TEST_FIXTURES_DIR "/sync_docs/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return "missing golden " + std::string(name);
    const auto parsed = parseJson(file.readAll().toStdString());
    // Re-dumped so only key order, kinds and values count, not the file's layout.
    return parsed ? parsed->dump(2) : "malformed golden " + std::string(name);
}

class SyncDtoTest : public RepositoryTest
{
protected:
    // Binds the id to the first placeholder and nothing else, so the SQL passed in needs exactly
    // one question mark; other values are written as literals.
    void exec(const std::string &sql, std::int64_t id)
    {
        SQLite::Statement statement(db(), sql);
        statement.bind(1, id);
        statement.exec();
    }

    // Finds the check-in by uuid and yields nullopt when there is no such row. The defaults match
    // the values the golden documents were made for; pass std::nullopt to leave out the version or
    // platform.
    std::optional<Json> build(const char *uuid, std::optional<QString> version = QStringLiteral("1.0.0"),
                              std::optional<QString> platform = QStringLiteral("other"))
    {
        return runTask(SyncDto::buildObservationDoc(version, QString::fromLatin1(uuid), platform, kQueued, kUser));
    }
};

} // namespace

// One check-in per row, each compared whole against its golden document.
TEST_F(SyncDtoTest, Document_MatchesGolden)
{
    // A full check-in: offset, note, extraction with language signals, features, an uploaded
    // .OPUS clip, frames with markers, and ratings of mixed kinds.
    GivenCheckIn full;
    full.uuid = "full";
    full.reportedAt = "2026-03-01T12:00:00.000Z";
    full.description = "Slept badly, a long day";
    full.utcOffsetMinutes = -300;
    full.userNote = "after the run";
    full.clipPath = "/clips/Full.OPUS";
    full.clipUploadedAt = "2026-03-01T12:05:00.000Z";
    full.frames = R"([{"t":0,"m":{"energy":50,"stress":0}},{"t":1,"m":{"energy":100,"stress":50}}])";
    // Mixes value kinds on purpose: by the parser's rule, tested at the end, 1.9 becomes 1 and
    // -1.7 becomes -1, while the string and the boolean are dropped.
    full.markerRatings = R"({"__session_fit":1,"energy":1.9,"stress":-1.7,"mood":"good","flag":true})";
    const std::int64_t fullId = givenCheckIn(full);
    // The check-in has to exist first, because its row id keys this update and the observation_id
    // of both signal rows.
    exec("UPDATE health_observations SET severity = 3, triggers = 'work', voice_clip_bytes = 4096 WHERE id = ?", fullId);
    exec("INSERT INTO voice_signals (observation_id, duration_ms, word_count, speech_ms, words_per_sec, rms_mean, "
         "extracted_at) VALUES (?, 5200, 12, 4000, 2.5, 0.125, '2026-03-01T12:00:01.000Z')",
         fullId);
    exec("INSERT INTO language_signals (observation_id, overall_sentiment, sleep_signal, exercise_mentioned, "
         "extracted_at) VALUES (?, 'negative', 'poor', 1, '2026-03-01T12:00:02.000Z')",
         fullId);

    // A bare check-in: no offset, note or feature row; clip uploaded without a path; frames an
    // object; ratings not JSON.
    GivenCheckIn bare;
    bare.uuid = "bare";
    bare.clipUploadedAt = "2026-03-01T13:00:00.000Z";
    bare.frames = R"({"m":{"energy":50}})";
    bare.markerRatings = "not json";
    givenCheckIn(bare);

    // A clip path with a suffix after .opus; frames that are not JSON; ratings an array; the
    // clip not uploaded.
    GivenCheckIn other;
    other.uuid = "other";
    other.clipPath = "/clips/other.opus.part";
    other.frames = "[1, 2";
    other.markerRatings = "[1, 2]";
    givenCheckIn(other);

    // The same path, uploaded: the key ends in .wav.
    GivenCheckIn suffixed = other;
    // The copy keeps the clip path and ratings, so it needs its own uuid to be looked up
    // separately from the row it was copied from.
    suffixed.uuid = "suffixed";
    suffixed.clipUploadedAt = "2026-03-01T14:00:00.000Z";
    suffixed.frames = "[]";
    givenCheckIn(suffixed);

    const struct {
        const char *uuid;
        const char *golden;
    } cases[] = {
        {"full", "full.json"},
        {"bare", "bare.json"},
        {"other", "other.json"},
        {"suffixed", "suffixed.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uuid);
        const auto doc = build(c.uuid);
        // Guards the dereference below; a failure here ends the whole test, so later cases don't
        // run.
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->dump(2), golden(c.golden));
    }
}

TEST_F(SyncDtoTest, Document_MissingRowGivesNone)
{
    GivenCheckIn row;
    row.uuid = "kept";
    const std::int64_t id = givenCheckIn(row);
    // Covers both ways a row can be absent: written and then deleted, and not written at all. Both
    // must give nullopt, which lets a caller tell a removed check-in from an empty one.
    exec("DELETE FROM health_observations WHERE id = ?", id);
    EXPECT_FALSE(build("kept").has_value());
    EXPECT_FALSE(build("never-there").has_value());
}

TEST_F(SyncDtoTest, VersionAndPlatformOmittedWhenNotGiven)
{
    GivenCheckIn row;
    row.uuid = "plain";
    givenCheckIn(row);
    const auto doc = build("plain", std::nullopt, std::nullopt);
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(doc->contains("app_version"));
    EXPECT_FALSE(doc->contains("platform"));
    // The tombstone comes from its arguments alone, without a task or a row lookup, so the
    // omission rule needs its own check here.
    const Json tomb = SyncDto::buildTombstone(std::nullopt, "plain", std::nullopt, kQueued, kUser);
    EXPECT_FALSE(tomb.contains("app_version"));
    EXPECT_FALSE(tomb.contains("platform"));
}

TEST_F(SyncDtoTest, Tombstone_MatchesGolden)
{
    const Json tomb = SyncDto::buildTombstone(QStringLiteral("1.0.0"), "gone", QStringLiteral("other"), kQueued, kUser);
    EXPECT_EQ(tomb.dump(2), golden("tombstone.json"));
}

TEST(SyncDtoRatings, NumbersTruncatedTowardZeroOthersDropped)
{
    // The first five inputs (null, empty, malformed, array, bare number) all give an empty map
    // rather than an error. In the last, 2.99 becomes 2 and -0.5 becomes 0, while the string,
    // null, boolean and the number 1e300, too large for an integer, vanish without affecting their
    // neighbours.
    const struct {
        std::optional<std::string> text;
        MarkerRatings expected;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"{bad", {}},
        {"[1]", {}},
        {"3", {}},
        {R"({"__session_fit":-1,"energy":2.99,"stress":-0.5,"x":"7","y":null,"z":false,"big":1e300})",
         {{"__session_fit", -1}, {"energy", 2}, {"stress", 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.value_or("<null>"));
        EXPECT_EQ(SyncDto::_parseRatings(c.text), c.expected);
    }
}
