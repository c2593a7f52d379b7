// SPDX-License-Identifier: MIT
// The one reset suggested for a check-in, chosen from the qualified markers of its stored
// intervention qualification.
#pragma once

#include "utils/text/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

struct InterventionRecommendation {
    QString id;    // "orienting", "sigh", "grounding", "nsdr", "coherent" or "extended_exhale"
    QString title; // always begins "Try "
    QString text;

    // The reset exercise that carries it out ("sigh", "ext", "coh", "ground", "ori", "nsdr"),
    // none for an unknown id.
    std::optional<QString> resetExerciseId() const;
    // "Start " + the title after "Try ", lower-cased in full ("Try NSDR rest" → "Start nsdr
    // rest"); any other title unchanged.
    QString actionLabel() const;

    bool operator==(const InterventionRecommendation &) const = default;
};

// First row of the recommendation table whose markers are all among the text elements of
// "qualified_markers"; none for an absent qualification, a missing or non-list or empty list,
// or no match. Only the hour of `time` (a local wall-clock time) is read: fatigue with
// breathing suggests NSDR rest from 14:00 on, coherent breathing before.
std::optional<InterventionRecommendation> recommendationFor(const std::optional<Json> &qualification, const QDateTime &time);
