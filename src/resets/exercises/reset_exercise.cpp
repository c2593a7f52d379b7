// SPDX-License-Identifier: MIT
#include "resets/exercises/reset_exercise.h"

#include "resets/exercises/reset_grounding_runner.h"

namespace {
// Gives the enums their text forms and titles, collects an exercise's spoken lines, finds
// exercises by id and makes two text styles. The toString() overloads share one template that uses
// the enum value as an index into a name table, so each table must follow its enum's declaration
// order. A value beyond the table yields "unknown" instead of reading past its end.
template<typename E, std::size_t N>
QString textForm(const char *type, E value, const char *const (&names)[N])
{
    const auto i = static_cast<std::size_t>(value);
    return QString::fromLatin1(type) + QLatin1Char('.') + QString::fromLatin1(i < N ? names[i] : "unknown");
}
// Shared by both status enums, which works only while they declare the same values in the same
// order.
constexpr const char *kStatusNames[] = {"idle", "running", "done"};
} // namespace

QString toString(ResetGroup value)
{
    static constexpr const char *names[] = {"breathe", "bodyAndMind", "voice"};
    return textForm("ResetGroup", value, names);
}

QString toString(ResetGoal value)
{
    // The part after the point also serves as the filter key on the resets page, so renaming an
    // entry changes the strings that setGoal() accepts.
    static constexpr const char *names[] = {"calm", "focus", "sleep", "confidence"};
    return textForm("ResetGoal", value, names);
}

QString toString(ResetVisual value)
{
    static constexpr const char *names[] = {"orb", "box", "rings", "column", "bloom", "bodyMap", "horizon", "butterfly", "senses"};
    return textForm("ResetVisual", value, names);
}

QString toString(ResetStatus value) { return textForm("ResetStatus", value, kStatusNames); }
QString toString(GroundingStatus value) { return textForm("GroundingStatus", value, kStatusNames); }

QString resetGroupTitle(ResetGroup group)
{
    switch (group) {
    case ResetGroup::breathe: return QStringLiteral("Breathe");
    case ResetGroup::bodyAndMind: return QStringLiteral("Body & mind");
    case ResetGroup::voice: return QStringLiteral("Voice");
    }
    return {};
}

QStringList ResetExercise::cues() const
{
    // Checked first because a grounding exercise has no phases of its own and would otherwise give
    // an empty list.
    if (grounding) return ResetGroundingRunner::cues();
    QStringList lines;
    if (intro) lines << intro->voiceLine;
    for (const ResetPhase &phase : phases) lines << phase.voiceLine;
    return lines;
}

std::optional<ResetExercise> resetById(const QString &id)
{
    // Returns a copy, so callers can keep or change the record without touching the catalogue.
    for (const ResetExercise &exercise : kResetCatalog)
        if (exercise.id == id) return exercise;
    return std::nullopt;
}

ResetTextStyle ResetTypography::eyebrow(std::uint32_t color)
{
    return ResetTextStyle{.size = 12, .weight = 700, .letterSpacing = 2.4, .color = color};
}

ResetTextStyle ResetTypography::counter(std::uint32_t color)
{
    return ResetTextStyle{.size = 56, .weight = 800, .lineHeight = 1.1, .tabularFigures = true, .color = color};
}
