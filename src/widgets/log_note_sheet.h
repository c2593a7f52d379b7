// SPDX-License-Identifier: MIT
// The private-note bottom sheet of a check-in (its view is LogNoteSheet.qml): resolves to the
// new trimmed note, possibly empty (clearing the note), or to none when the note is unchanged
// or the sheet was closed without saving.
#pragma once

#include "models/health_observation.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

class LogNoteSheet
{
public:
    static QCoro::Task<std::optional<QString>> show(HealthObservation observation);

private:
    // What saving `fieldText` over `currentNote` gives: none when the trimmed texts are equal.
    static std::optional<QString> _save(const QString &fieldText, const std::optional<QString> &currentNote);
    // The sheet's raw answer (the field's text on "Save", null otherwise) through `_save`.
    static std::optional<QString> _resultOf(const QVariant &answer, const std::optional<QString> &currentNote);
};
