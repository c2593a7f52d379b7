// SPDX-License-Identifier: MIT
// First-run state as empty marker files in application support, and clean-up of files that
// earlier builds left behind. Errors reach the caller, except in deleteLegacyModelArtifacts.
#pragma once

#include <QCoroTask>
#include <QString>

struct MarkOnboardingOptions {
    bool coachmark = true;  // also create ".coachmark_pending"
};

QCoro::Task<bool> isFirstRun();
QCoro::Task<> markOnboardingDone(MarkOnboardingOptions options = {});
QCoro::Task<bool> isCoachmarkPending();
QCoro::Task<> clearCoachmarkPending();
QCoro::Task<> saveUserEmail(QString email);
QCoro::Task<> deleteLegacyModelArtifacts();
