// SPDX-License-Identifier: MIT
// What the check-in card and the Today delta card show, as plain values for QML: the heading
// texts, chip colours, the reset line and the mover chips. The QML cards only lay these out.
#pragma once

#include "models/health_observation.h"
#include "services/interventions/intervention_previews.h"
#include "services/wellness/readouts/log_marker_chip.h"
#include "services/wellness_data/log_delta.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

struct ChipColors {
    QColor arrow;
    QColor title;
};

struct InterventionLine {
    QString text;  // "Reset completed · Box breathing"
    bool completed = false;
};

struct MoverChipColors {
    QColor fill;
    QColor border;
    QColor arrow;
    QColor text;
};

class LogCardContent
{
public:
    // One card: id, time ("9:05 AM"), dayAndDuration ("  ·  5 Mar  ·  3m 12s"), chips
    // [{title, isUp, spoken, arrowColor, titleColor}], resetLine {text, completed, color} or
    // null, clipPath ("" when none). A chip's `spoken` is what assistive technology reads: the
    // title and the arrow's direction ("Breathing, down").
    static QVariantMap forCard(const HealthObservation &observation,
                               const std::optional<std::vector<LogMarkerChip>> &chips,
                               const std::optional<InterventionPreview> &preview);

private:
    friend struct LogCardContentTestPeer;
    // "" without a preview or for 0 ms or less; else "  ·  " and "42s" / "1m 0s" / "12m 34s".
    static QString _durationLabel(const std::optional<InterventionPreview> &preview);
    static ChipColors _chipFor(ChipTone tone);
    // None without a preview or without a recommendation. Only "completed" reads as completed.
    static std::optional<InterventionLine> _interventionLine(const std::optional<InterventionPreview> &preview);
};

class TodayDeltaCardContent
{
public:
    // beforeAt, afterAt ("9:05 AM", local wall clock), movers (the first two of `moved`:
    // {text, spoken ("Energy, up 12"), isUp, fill, border, arrow, textColor}), steady (true when
    // nothing moved).
    static QVariantMap forDelta(const LogDelta &delta);

private:
    // "Energy  12%": the title, two spaces, |delta| and "%".
    static QString _moverText(const DimDelta &delta);
    static MoverChipColors _moverColors(bool favourable);
};
