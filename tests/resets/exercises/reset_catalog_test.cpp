// SPDX-License-Identifier: MIT
#include "resets/exercises/reset_exercise.h"
#include "resets/exercises/reset_grounding_runner.h"
#include "resets/exercises/reset_runner.h"
#include "support/json_printer.h"

#include "utils/text/json.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Guards the catalogue data and what is derived from it. Each exercise is turned into JSON by
// exerciseJson and phaseJson and compared with a golden file, so an edit to the data shows up as a
// difference. The golden file is rewritten first when VELSA_UPDATE_GOLDEN is set. The other tests
// pin the timeline totals, the lookup by id, the cue lists and the text forms of the enums, which
// the dump also relies on.
std::string s(const QString &text) { return text.toStdString(); }

// A new field of ResetPhase has to be added here too, or the golden file will not notice changes
// to it.
Json phaseJson(const ResetPhase &p)
{
    return Json{{"label", s(p.label)}, {"instruction", s(p.instruction)}, {"seconds", p.seconds}, {"voiceLine", s(p.voiceLine)}, {"levelFrom", p.levelFrom}, {"levelTo", p.levelTo}};
}

// Enums are written in their text form, such as "ResetGoal.calm", so renaming a value changes the
// golden file. A missing intro is written as null, and the key stays in place.
Json exerciseJson(const ResetExercise &e)
{
    Json goals = Json::array();
    for (ResetGoal g : e.goals) goals.push_back(s(toString(g)));
    Json phases = Json::array();
    for (const ResetPhase &p : e.phases) phases.push_back(phaseJson(p));
    return Json{{"id", s(e.id)}, {"title", s(e.title)}, {"durationLabel", s(e.durationLabel)}, {"subtitle", s(e.subtitle)}, {"eyebrow", s(e.eyebrow)}, {"group", s(toString(e.group))}, {"goals", goals}, {"visual", s(toString(e.visual))}, {"doneTitle", s(e.doneTitle)}, {"doneBody", s(e.doneBody)}, {"hint", s(e.hint)}, {"rounds", e.rounds}, {"intro", e.intro ? phaseJson(*e.intro) : Json()}, {"phases", phases}, {"sos", e.sos}, {"available", e.available}, {"darkPalette", e.darkPalette}, {"ambience", e.ambience}, {"grounding", e.grounding}};
}

// Joined by literal concatenation, so the macro must expand to a string literal.
const char *kGolden = VELSA_TEST_FIXTURES_DIR "/resets/catalog.json";

} // namespace

TEST(ResetCatalog, Dump_MatchesTheGoldenFile)
{
    Json dump = Json::array();
    for (const ResetExercise &e : kResetCatalog) dump.push_back(exerciseJson(e));
    // Only the presence of the variable counts; a value of 0 turns the rewrite on as well.
    if (qEnvironmentVariableIsSet("VELSA_UPDATE_GOLDEN")) {
        // Lives only in this block: its destructor closes and flushes the file before it is opened
        // again for reading.
        QFile out(QString::fromLatin1(kGolden));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(dump.dump(2) + "\n"));
    }
    QFile file(QString::fromLatin1(kGolden));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto golden = parseJson(file.readAll().toStdString());
    ASSERT_TRUE(golden.has_value());
    // Must hold before the loop, which indexes both arrays by the same i.
    ASSERT_EQ(dump.size(), golden->size());
    for (std::size_t i = 0; i < dump.size(); ++i) EXPECT_EQ(dump[i], (*golden)[i]) << dump[i]["id"];
}

TEST(ResetCatalog, TimelineTotals_FollowFromThePhases)
{
    // In catalogue order, in seconds. Box is a 6 s intro plus 6 rounds of 4 × 4 s: 6 + 96 = 102.
    // An exercise without a timeline totals 0.
    const std::pair<const char *, double> totals[] = {
        {"sigh", 87},
        {"box", 102},
        {"coh", 105},
        {"ext", 102},
        {"pmr", 96},
        {"ground", 0},
        {"ori", 56},
        {"tap", 86},
        {"nsdr", 118},
        {"exc", 0},
        {"val", 0},
    };
    ASSERT_EQ(kResetCatalog.size(), std::size(totals));
    for (std::size_t i = 0; i < std::size(totals); ++i) {
        EXPECT_EQ(kResetCatalog[i].id, totals[i].first);
        EXPECT_EQ(ResetRunner(kResetCatalog[i]).total(), totals[i].second) << totals[i].first;
    }
}

TEST(ResetCatalog, ResetById_ExactIdOnly)
{
    // The lookup neither folds case nor trims, so "Ground" and "ground " are not found.
    const struct {
        const char *id;
        bool found;
    } cases[] = {{"ground", true}, {"exc", true}, {"nsdr", true}, {"Ground", false}, {"", false}, {"unknown", false}, {"ground ", false}};
    for (const auto &c : cases) {
        const auto e = resetById(QString::fromLatin1(c.id));
        ASSERT_EQ(e.has_value(), c.found) << c.id;
        if (e) EXPECT_EQ(e->id, c.id);
    }
    EXPECT_TRUE(resetById(QStringLiteral("ground"))->grounding);
    // A locked exercise can still be looked up; callers have to check available themselves.
    EXPECT_FALSE(resetById(QStringLiteral("exc"))->available);
    EXPECT_EQ(resetById(QStringLiteral("exc"))->eyebrow, QString::fromUtf8("SAY IT: “I’M EXCITED”"));
}

TEST(ResetCatalog, Cues_IntroThenOneRoundOrGroundingLines)
{
    const QString boxIntro = resetById(QStringLiteral("box"))->intro->voiceLine;
    // One round only, although the exercise repeats it six times: the intro and four phases make
    // five cues.
    EXPECT_EQ(resetById(QStringLiteral("box"))->cues(), (QStringList{boxIntro, "Breathe in", "Hold", "Breathe out", "Hold"}));

    const QStringList pmr = resetById(QStringLiteral("pmr"))->cues();
    // The intro plus six pairs of tense and release: 1 + 6 × 2 = 13. The tense lines sit at the
    // odd indices, 1 to 11.
    ASSERT_EQ(pmr.size(), 13);
    EXPECT_EQ(pmr[1], "Tense your hands and forearms. Squeeze.");
    EXPECT_EQ(pmr[5], "Tense your jaw and face. Squeeze.");
    EXPECT_EQ(pmr[11], "Now everything at once. Squeeze.");
    EXPECT_EQ(pmr.count("And release. Let it go soft."), 6);

    const QStringList ground = resetById(QStringLiteral("ground"))->cues();
    EXPECT_EQ(ground, ResetGroundingRunner::cues());
    // Five senses and the closing line.
    ASSERT_EQ(ground.size(), 6);
    EXPECT_EQ(ground.last(), ResetGroundingRunner::kClosingLine);

    // With neither intro nor phases the list is empty; no closing line is added.
    EXPECT_TRUE(resetById(QStringLiteral("exc"))->cues().isEmpty());
}

TEST(ResetEnums, TextForms_TypeDotValue)
{
    EXPECT_EQ(toString(ResetGoal::calm), "ResetGoal.calm");
    EXPECT_EQ(toString(ResetGroup::bodyAndMind), "ResetGroup.bodyAndMind");
    EXPECT_EQ(toString(ResetVisual::senses), "ResetVisual.senses");
    EXPECT_EQ(toString(ResetStatus::running), "ResetStatus.running");
    EXPECT_EQ(toString(GroundingStatus::done), "GroundingStatus.done");
    EXPECT_EQ(resetGroupTitle(ResetGroup::bodyAndMind), "Body & mind");
}
