// SPDX-License-Identifier: MIT
// The Resets tab: the catalogue in group sections under a goal filter, and opening a reset.
#pragma once

#include "resets/exercises/reset_exercise.h"
#include "resets/player/reset_handoff.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

class ResetsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "" for All, else "calm", "focus", "sleep" or "confidence".
    Q_PROPERTY(QString goal READ goal WRITE setGoal NOTIFY changed)
    // [{title, rows: [{id, title, secondLine, available, voiceGroup, accessibleName,
    //   tags: [{label, highlighted}]}]}], sections without rows left out.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
public:
    using QObject::QObject;

    QString goal() const;
    void setGoal(const QString &goal);
    QVariantList sections() const;
    bool loaded() const { return true; }

    // Exercises of `group` passing the filter, in catalogue order.
    std::vector<ResetExercise> inGroup(ResetGroup group) const;
    // Opens an available exercise; a hand-over from its page comes out as handoff().
    Q_INVOKABLE void open(const QString &exerciseId);

Q_SIGNALS:
    void changed();
    void handoff(const ResetHandoff &handoff);

private:
    std::optional<ResetGoal> _goal;
};

QString resetGoalLabel(ResetGoal goal);
