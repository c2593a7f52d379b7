// SPDX-License-Identifier: MIT
// What a reset page hands back when the user chooses to check in, the colour sets of the reset
// pages, and the one way to open a reset page for an exercise.
#pragma once

#include "resets/exercises/reset_exercise.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>

#include <optional>

class ResetHandoff
{
    Q_GADGET
    QML_VALUE_TYPE(resetHandoff)
    Q_PROPERTY(QString exerciseId MEMBER exerciseId)
    Q_PROPERTY(QDateTime completedAt MEMBER completedAt)
public:
    QString exerciseId;
    QDateTime completedAt; // local time the exercise finished

    // The finish as stored: UTC ISO text with milliseconds ("2026-03-01T12:05:00.000Z").
    QString completedAtUtcText() const;
    // A reset page's route result (this value, or a map {"exerciseId", "completedAt"}); none
    // for anything else.
    static std::optional<ResetHandoff> fromVariant(const QVariant &value);
    QVariantMap toVariant() const;

    bool operator==(const ResetHandoff &) const = default;
};

class ResetPalette
{
    Q_GADGET
    QML_VALUE_TYPE(resetPalette)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor ink MEMBER ink CONSTANT)
    Q_PROPERTY(QColor body MEMBER body CONSTANT)
    Q_PROPERTY(QColor faint MEMBER faint CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor onAccent MEMBER onAccent CONSTANT)
    Q_PROPERTY(QColor eyebrow MEMBER eyebrow CONSTANT)
    Q_PROPERTY(QColor chip MEMBER chip CONSTANT)
    Q_PROPERTY(QColor track MEMBER track CONSTANT)
    Q_PROPERTY(QColor chrome MEMBER chrome CONSTANT)
    Q_PROPERTY(QColor counter MEMBER counter CONSTANT)
public:
    bool dark = false;
    QColor ink, body, faint, accent, onAccent, eyebrow, chip, track;
    QColor chrome;  // close glyph, voice pill, "Back to resets"
    QColor counter; // the countdown

    static const ResetPalette &darkSet();
    static const ResetPalette &lightSet();
    static const ResetPalette &forExercise(const ResetExercise &exercise)
    {
        return exercise.darkPalette ? darkSet() : lightSet();
    }
};

// Pushes the grounding page when the exercise's grounding flag is set, else the timed player,
// and resolves with the hand-over when the user chose to check in.
QCoro::Task<std::optional<ResetHandoff>> openReset(ResetExercise exercise);
// The page openReset pushes for the exercise.
QString resetPageFor(const ResetExercise &exercise);
