// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_recommendation.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

namespace {
// Checks which exercise is suggested for a set of qualified markers at a given local time. The
// first table gives lists that lead to a suggestion and compares its id, exercise, title and text;
// the second gives inputs that must lead to none. The last test builds suggestions by hand to
// check the two values derived from them, the button label from the title and the exercise from
// the id.
QDateTime at(int hour, int minute = 0) { return QDateTime(QDate(2026, 3, 2), QTime(hour, minute)); }

// Takes any JSON rather than a list of strings, so the tests can also pass a text, an object or
// mixed types where the list belongs.
Json qualifiedList(Json list) { return Json{{"qualification_version", 1}, {"qualified_markers", std::move(list)}}; }
} // namespace

TEST(RecommendationFor, QualifiedMarkers_FirstMatchingRowWins)
{
    const struct {
        // The order within the list has no effect, so the rows mix it. What counts is the set:
        // stress with breathing and confidence gives orienting, and dropping confidence gives the
        // sigh.
        Json markers;
        // The hour decides only between the two exercises for fatigue with breathing: coherent
        // breathing up to 13:59 and NSDR from 14:00.
        QDateTime time;
        const char *id;
        const char *exercise;
        const char *title;
        // Null leaves the text unchecked for that row.
        const char *text;
    } cases[] = {
        {{"stress", "breathing", "confidence"}, at(9), "orienting", "ori", "Try orienting", "You carried pressure through the end of this call, while confidence and breathing finished below your usual range. Take a moment before the next thing."},
        {{"breathing", "confidence", "fatigue", "stress"}, at(20), "orienting", "ori", "Try orienting", nullptr},
        {{"breathing", "stress"}, at(9), "sigh", "sigh", "Try a physiological sigh", "You carried pressure through the end of this call and your breathing stayed shallow. A short reset could help you transition."},
        {{"confidence", "stress"}, at(9), "grounding", "ground", "Try 5-4-3-2-1 grounding", "You carried pressure through the end of this call while confidence finished below your usual range. Take a moment before the next thing."},
        {{"fatigue", "breathing"}, at(13, 59), "coherent", "coh", "Try coherent breathing", "Your energy dropped and breathing stayed shallow during this call. A brief recovery break may help."},
        {{"fatigue", "breathing"}, at(14, 0), "nsdr", "nsdr", "Try NSDR rest", "Your energy dropped and breathing stayed shallow during this call. A brief recovery break may help."},
        {{"fatigue", "stress"}, at(15), "extended_exhale", "ext", "Try an extended exhale", "You carried some pressure through the end of this call. Take a moment before the next thing."},
        {{"stress"}, at(0), "extended_exhale", "ext", "Try an extended exhale", nullptr},
        {{"fatigue"}, at(8), "nsdr", "nsdr", "Try NSDR rest", "Your energy dropped during this call. A brief recovery break may help."},
        {{"fatigue", "confidence"}, at(8), "nsdr", "nsdr", "Try NSDR rest", nullptr},
        {{"confidence"}, at(8), "grounding", "ground", "Try 5-4-3-2-1 grounding", "Confidence finished below your usual range. A short grounding moment may help you reset."},
        {{"confidence", "breathing"}, at(8), "grounding", "ground", "Try 5-4-3-2-1 grounding", nullptr},
        {{"breathing"}, at(23, 59), "coherent", "coh", "Try coherent breathing", "Your breathing stayed shallow near the end. A short reset could help you transition."},
        {{"breathing", 7, nullptr, true}, at(8), "coherent", "coh", "Try coherent breathing", nullptr}, // non-text ignored
        {{"energy", "vocal_strain", "breathing"}, at(8), "coherent", "coh", "Try coherent breathing", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.markers.dump() + " at " + c.time.toString().toStdString());
        const auto r = recommendationFor(qualifiedList(c.markers), c.time);
        // Must stop the test when there is no suggestion, since the lines below dereference it.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->id, QString::fromUtf8(c.id));
        EXPECT_EQ(r->resetExerciseId(), QString::fromUtf8(c.exercise));
        EXPECT_EQ(r->title, QString::fromUtf8(c.title));
        if (c.text) EXPECT_EQ(r->text, QString::fromUtf8(c.text));
    }
}

TEST(RecommendationFor, NothingToRecommend_GivesNone)
{
    // An absent qualification and a JSON null are treated alike. Names are matched exactly, so
    // "Stress" with a capital does not count, and a known marker such as "energy" gives nothing if
    // no row uses it.
    const std::optional<Json> cases[] = {
        std::nullopt,
        Json(nullptr),
        Json::array({"stress"}),
        Json::object(),
        qualifiedList(Json::array()),
        qualifiedList("stress"),
        qualifiedList(Json{{"stress", true}}),
        qualifiedList({"energy"}),
        qualifiedList({1, 2, 3}),
        qualifiedList({"Stress", "articulation"}),
    };
    for (const auto &q : cases) {
        SCOPED_TRACE(q ? q->dump() : "none");
        EXPECT_FALSE(recommendationFor(q, at(10)).has_value());
    }
}

TEST(InterventionRecommendation, DerivedFields_LabelAndExercise)
{
    const struct {
        const char *id;
        const char *title;
        // A leading "Try " becomes "Start " and the rest is put in lower case, so "Try NSDR rest"
        // gives "Start nsdr rest". A title without that exact start, including a bare "Try", stays
        // as it is.
        const char *label;
        // Empty for an id that has no exercise of its own.
        std::optional<QString> exercise;
    } cases[] = {
        {"nsdr", "Try NSDR rest", "Start nsdr rest", QStringLiteral("nsdr")},
        {"sigh", "Try a physiological sigh", "Start a physiological sigh", QStringLiteral("sigh")},
        {"grounding", "Try 5-4-3-2-1 grounding", "Start 5-4-3-2-1 grounding", QStringLiteral("ground")},
        {"other", "Breathe with me", "Breathe with me", std::nullopt},
        {"other", "Try", "Try", std::nullopt},
        {"other", "try lower case", "try lower case", std::nullopt},
    };
    for (const auto &c : cases) {
        // The text is left empty because neither derived value uses it.
        const InterventionRecommendation r{QString::fromUtf8(c.id), QString::fromUtf8(c.title), {}};
        EXPECT_EQ(r.actionLabel(), QString::fromUtf8(c.label));
        EXPECT_EQ(r.resetExerciseId(), c.exercise);
    }
}
