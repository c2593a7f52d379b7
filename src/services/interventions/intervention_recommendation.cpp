// SPDX-License-Identifier: MIT
#include "services/interventions/intervention_recommendation.h"

#include "services/wellness/dimensions/dimension_table.h"

#include <initializer_list>
#include <set>
#include <string>

namespace {
// Picks one suggestion from the qualified marker names and turns it into an exercise id and a
// button label. recommendationFor collects the names, walks kRows from the top and copies the
// first fitting row into an InterventionRecommendation; the two methods then work from its id and
// title alone. The table, the exercise list and this prefix therefore have to change together.
const QString kTry = QStringLiteral("Try ");

// `morning` takes every hour before 14:00, the night included, so the two halves cover the whole
// day.
enum class Hour {
    any,
    afternoon,
    morning
}; // afternoon: 14:00 or later

// An initializer_list only refers to its elements. Those of kRows live as long as the table
// because the rows are initialised in place; a list assigned later from braces would be left
// dangling.
struct Row {
    std::initializer_list<Dimension> markers;
    Hour hour;
    const char *id;
    const char *title;
    const char *text;
};

// Order decides, as the first row that fits wins: larger marker sets stand before the single
// markers they contain. Stress, fatigue and breathing together give "sigh", since that pair comes
// before the fatigue rows. Each marker also has a row of its own, so one known marker is enough
// for a suggestion.
const Row kRows[] = {
    {{Dimension::stress, Dimension::confidence, Dimension::breathing}, Hour::any, "orienting", "Try orienting", "You carried pressure through the end of this call, while confidence and breathing finished below your usual range. Take a moment before the next thing."},
    {{Dimension::stress, Dimension::breathing}, Hour::any, "sigh", "Try a physiological sigh", "You carried pressure through the end of this call and your breathing stayed shallow. A short reset could help you transition."},
    {{Dimension::stress, Dimension::confidence}, Hour::any, "grounding", "Try 5-4-3-2-1 grounding", "You carried pressure through the end of this call while confidence finished below your usual range. Take a moment before the next thing."},
    {{Dimension::fatigue, Dimension::breathing}, Hour::afternoon, "nsdr", "Try NSDR rest", "Your energy dropped and breathing stayed shallow during this call. A brief recovery break may help."},
    {{Dimension::fatigue, Dimension::breathing}, Hour::morning, "coherent", "Try coherent breathing", "Your energy dropped and breathing stayed shallow during this call. A brief recovery break may help."},
    {{Dimension::stress}, Hour::any, "extended_exhale", "Try an extended exhale", "You carried some pressure through the end of this call. Take a moment before the next thing."},
    {{Dimension::fatigue}, Hour::any, "nsdr", "Try NSDR rest", "Your energy dropped during this call. A brief recovery break may help."},
    {{Dimension::confidence}, Hour::any, "grounding", "Try 5-4-3-2-1 grounding", "Confidence finished below your usual range. A short grounding moment may help you reset."},
    {{Dimension::breathing}, Hour::any, "coherent", "Try coherent breathing", "Your breathing stayed shallow near the end. A short reset could help you transition."},
};
} // namespace

std::optional<QString> InterventionRecommendation::resetExerciseId() const
{
    // Has an entry for every id used in kRows; a new id there needs one here, or it yields no
    // exercise.
    static const std::pair<const char *, const char *> kExercises[] = {
        {"sigh", "sigh"},
        {"extended_exhale", "ext"},
        {"coherent", "coh"},
        {"grounding", "ground"},
        {"orienting", "ori"},
        {"nsdr", "nsdr"},
    };
    for (const auto &[recommendation, exercise] : kExercises)
        if (id == QLatin1String(recommendation)) return QString::fromLatin1(exercise);
    return std::nullopt;
}

QString InterventionRecommendation::actionLabel() const
{
    if (!title.startsWith(kTry)) return title;
    return QStringLiteral("Start ") + title.mid(kTry.size()).toLower();
}

std::optional<InterventionRecommendation> recommendationFor(const std::optional<Json> &qualification, const QDateTime &time)
{
    if (!qualification || !qualification->is_object()) return std::nullopt;
    const auto list = qualification->find("qualified_markers");
    if (list == qualification->end() || !list->is_array() || list->empty()) return std::nullopt;
    std::set<std::string> qualified;
    // Elements that are not text are skipped, as reading them as a string would throw; the set
    // absorbs duplicates.
    for (const Json &element : *list)
        if (element.is_string()) qualified.insert(element.get<std::string>());

    // An invalid time has the hour -1 and so counts as before 14:00.
    const bool afternoon = time.time().hour() >= 14;
    for (const Row &row : kRows) {
        if (row.hour == Hour::afternoon && !afternoon) continue;
        if (row.hour == Hour::morning && afternoon) continue;
        bool all = true;
        for (const Dimension marker : row.markers) all = all && qualified.count(std::string(dimensionKey(marker))) > 0;
        if (all) return InterventionRecommendation{QString::fromUtf8(row.id), QString::fromUtf8(row.title), QString::fromUtf8(row.text)};
    }
    // Reached when the list holds no known marker name.
    return std::nullopt;
}
