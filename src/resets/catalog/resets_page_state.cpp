// SPDX-License-Identifier: MIT
#include "resets/catalog/resets_page_state.h"

#include "utils/async/async.h"

#include <QPointer>
#include <algorithm>

namespace {
// Turns the exercise catalogue into nested QVariant lists for QML, narrowed by one optional goal,
// and opens an exercise by its id. setGoal() is the one place that changes the filter, and its
// changed() signal tells bindings to read sections() again, which rebuilds its rows through
// inGroup() on every read. open() leaves the waiting to a coroutine that may outlive this object.
constexpr ResetGoal kGoals[] = {ResetGoal::calm, ResetGoal::focus, ResetGoal::sleep, ResetGoal::confidence};

// Keeps what follows the point, so "ResetGoal.calm" becomes "calm". The keys exchanged with QML
// therefore depend on the name table behind toString().
QString goalKey(ResetGoal goal) { return toString(goal).section(u'.', 1); }

QVariantMap tag(const QString &label, bool highlighted)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("highlighted"), highlighted}};
}
} // namespace

QString resetGoalLabel(ResetGoal goal)
{
    switch (goal) {
    case ResetGoal::calm: return QStringLiteral("Calm");
    case ResetGoal::focus: return QStringLiteral("Focus");
    case ResetGoal::sleep: return QStringLiteral("Sleep");
    case ResetGoal::confidence: return QStringLiteral("Confidence");
    }
    return {};
}

QString ResetsPageState::goal() const { return _goal ? goalKey(*_goal) : QString(); }

void ResetsPageState::setGoal(const QString &goal)
{
    // Stays empty when no key matches, so an empty or unknown string clears the filter.
    std::optional<ResetGoal> next;
    for (ResetGoal g : kGoals)
        if (goalKey(g) == goal) next = g;
    if (next == _goal) return;
    _goal = next;
    Q_EMIT changed();
}

std::vector<ResetExercise> ResetsPageState::inGroup(ResetGroup group) const
{
    std::vector<ResetExercise> out;
    for (const ResetExercise &e : kResetCatalog) {
        if (e.group != group) continue;
        if (_goal && std::find(e.goals.begin(), e.goals.end(), *_goal) == e.goals.end()) continue;
        out.push_back(e);
    }
    return out;
}

QVariantList ResetsPageState::sections() const
{
    QVariantList sections;
    for (ResetGroup group : {ResetGroup::breathe, ResetGroup::bodyAndMind, ResetGroup::voice}) {
        const std::vector<ResetExercise> exercises = inGroup(group);
        // With the focus goal, for example, only box and coherent breathing pass, so the Breathe
        // section stands alone.
        if (exercises.empty()) continue;
        QVariantList rows;
        for (const ResetExercise &e : exercises) {
            QVariantList tags;
            for (ResetGoal g : e.goals) tags.append(tag(resetGoalLabel(g), g == ResetGoal::confidence));
            if (e.sos) tags.append(tag(QStringLiteral("SOS"), true));
            rows.append(QVariantMap{
                {QStringLiteral("id"), e.id},
                {QStringLiteral("title"), e.title},
                {QStringLiteral("secondLine"),
                 e.available ? e.durationLabel + QStringLiteral(" · ") + e.subtitle
                             : e.durationLabel + QStringLiteral(" · coming soon")},
                {QStringLiteral("available"), e.available},
                {QStringLiteral("voiceGroup"), e.group == ResetGroup::voice},
                {QStringLiteral("accessibleName"),
                 e.available ? e.title + QStringLiteral(". ") + e.durationLabel + QStringLiteral(", ") + e.subtitle + u'.'
                             : e.title + QStringLiteral(". Coming soon.")},
                {QStringLiteral("tags"), tags},
            });
        }
        sections.append(QVariantMap{{QStringLiteral("title"), resetGroupTitle(group)}, {QStringLiteral("rows"), rows}});
    }
    return sections;
}

void ResetsPageState::open(const QString &exerciseId)
{
    const std::optional<ResetExercise> exercise = resetById(exerciseId);
    if (!exercise || !exercise->available) return;
    // The page state can be destroyed while the coroutine waits; the QPointer then turns null and
    // the result is dropped.
    QPointer<ResetsPageState> self(this);
    // Pointer and exercise are passed as parameters, not captured: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    spawn([](QPointer<ResetsPageState> self, ResetExercise exercise) -> QCoro::Task<> {
        const std::optional<ResetHandoff> handoff = co_await openReset(exercise);
        if (self && handoff) Q_EMIT self->handoff(*handoff);
    }(self, *exercise),
          "open reset");
}
