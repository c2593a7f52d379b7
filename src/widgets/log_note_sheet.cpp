// SPDX-License-Identifier: MIT
#include "widgets/log_note_sheet.h"

#include "ui/ui_prompts.h"

// Shows the note sheet and turns its answer into the text to store, or none when nothing should
// change. Both sides are trimmed before comparing, so added outer spaces are no change, while
// clearing an existing note returns an empty string rather than none.
std::optional<QString> LogNoteSheet::_save(const QString &fieldText, const std::optional<QString> &currentNote)
{
    const QString trimmed = fieldText.trimmed();
    if (trimmed == currentNote.value_or(QString()).trimmed()) return std::nullopt;
    return trimmed;
}

std::optional<QString> LogNoteSheet::_resultOf(const QVariant &answer, const std::optional<QString> &currentNote)
{
    // An answer that is not a string, such as an empty QVariant, counts as no change and must not
    // be read as a cleared note.
    if (answer.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    return _save(answer.toString(), currentNote);
}

QCoro::Task<std::optional<QString>> LogNoteSheet::show(HealthObservation observation)
{
    // Kept in the coroutine across the wait, so the answer is compared with the note the sheet
    // opened with.
    const std::optional<QString> current = observation.userNote;
    const QVariant answer = co_await UiPrompts::instance().showSheet(
        QStringLiteral("LogNoteSheet"), {{"note", current.value_or(QString())}}, {.fullHeight = true, .dragHandle = true});
    co_return _resultOf(answer, current);
}
