// SPDX-License-Identifier: MIT
#include "widgets/home/log_card_content.h"

#include "theme/theme.h"
#include "utils/text/formatting.h"

#include <QVariantList>
#include <cstdlib>

// Builds the value maps for two cards from observations, previews and deltas. forCard joins the
// time, day and duration texts with one entry per chip and an optional reset line; forDelta does
// the same for a before-and-after pair and its movers. The private helpers choose texts and
// colours and keep no state, so equal input gives equal content, apart from the current theme and
// the year test in fmtDayShort.
QString LogCardContent::_durationLabel(const std::optional<InterventionPreview> &preview)
{
    if (!preview || preview->durationMs <= 0) return {};
    const std::int64_t ms = preview->durationMs;
    const std::int64_t minutes = ms / 60000;
    // Whole seconds left after the minutes, with the rest cut off: 192000 ms gives 3m 12s, and 999
    // ms gives 0s.
    const std::int64_t seconds = (ms % 60000) / 1000;
    QString label = QStringLiteral("  ·  ");
    if (minutes >= 1) label += QStringLiteral("%1m ").arg(minutes);
    return label + QStringLiteral("%1s").arg(seconds);
}

ChipColors LogCardContent::_chipFor(ChipTone tone)
{
    switch (tone) {
    case ChipTone::good: return {Theme::primary(), Theme::toneGood()};
    case ChipTone::gentle: return {Theme::amber(), Theme::toneGentle()};
    // Neutral leaves the switch for the slate pair below, which also serves as the fallback the
    // function needs after the switch.
    case ChipTone::neutral: break;
    }
    return {Theme::slateLight(), Theme::slate()};
}

std::optional<InterventionLine> LogCardContent::_interventionLine(const std::optional<InterventionPreview> &preview)
{
    if (!preview || !preview->recommendation) return std::nullopt;
    // Every title begins "Try ".
    const QString shortTitle = preview->recommendation->title.mid(4);
    // Any other status, including one not known here, falls into the "Reset suggested" wording.
    const bool completed = preview->actionStatus == QStringLiteral("completed");
    return InterventionLine{(completed ? QStringLiteral("Reset completed · ") : QStringLiteral("Reset suggested · ")) + shortTitle,
                            completed};
}

QVariantMap LogCardContent::forCard(const HealthObservation &observation,
                                    const std::optional<std::vector<LogMarkerChip>> &chips,
                                    const std::optional<InterventionPreview> &preview)
{
    QVariantList chipList;
    // Absent chips and an empty vector give the same empty list, so the card cannot tell them
    // apart.
    if (chips) {
        for (const LogMarkerChip &chip : *chips) {
            const ChipColors colors = _chipFor(chip.tone);
            const QString title = QString::fromStdString(chip.title);
            // The arrow colour comes from the tone and the direction from isUp, so a chip can
            // point down and still carry the good colours.
            chipList.append(QVariantMap{{"title", title},
                                        {"isUp", chip.isUp},
                                        {"spoken", title + (chip.isUp ? QStringLiteral(", up") : QStringLiteral(", down"))},
                                        {"arrowColor", colors.arrow},
                                        {"titleColor", colors.title}});
        }
    }
    // Stays an empty QVariant when there is no line, which is how the card knows to show none; a
    // map with empty text would look like a line.
    QVariant resetLine;
    if (const auto line = _interventionLine(preview)) {
        resetLine = QVariantMap{{"text", line->text},
                                {"completed", line->completed},
                                {"color", line->completed ? Theme::toneGood() : Theme::toneGentle()}};
    }
    // The viewer's clock and calendar, as the delta card, the archive's headings and the
    // dashboard read them (a check-in made in another zone shows when it was here).
    return {{"id", qint64(observation.id)},
            {"time", fmtClock12(observation.reportedAt)},
            {"dayAndDuration", QStringLiteral("  ·  ") + fmtDayShort(observation.reportedAt, std::nullopt) + _durationLabel(preview)},
            {"chips", chipList},
            {"resetLine", resetLine},
            {"clipPath", observation.voiceClipPath.value_or(QString())}};
}

QString TodayDeltaCardContent::_moverText(const DimDelta &delta)
{
    // The sign is dropped here, so -12 and 12 both read 12%; the direction travels separately in
    // isUp and the spoken text.
    return QStringLiteral("%1  %2%").arg(QString::fromStdString(delta.title)).arg(std::abs(delta.delta));
}

MoverChipColors TodayDeltaCardContent::_moverColors(bool favourable)
{
    // Colours follow whether the change is favourable, not its sign: a fall that is favourable
    // gets the primary set together with a downward arrow.
    if (favourable) return {Theme::primaryContainer(), Theme::tealBorder(), Theme::primary(), Theme::toneGood()};
    return {Theme::secondaryContainer(), Theme::amberLight(), Theme::amber(), Theme::toneGentle()};
}

QVariantMap TodayDeltaCardContent::forDelta(const LogDelta &delta)
{
    QVariantList movers;
    // Shows at most two movers in the order they arrive, so whoever fills `moved` decides which
    // ones appear. With one entry the loop stops at the size test.
    for (std::size_t i = 0; i < delta.moved.size() && i < 2; ++i) {
        const DimDelta &d = delta.moved[i];
        const MoverChipColors c = _moverColors(d.favourable);
        movers.append(QVariantMap{{"text", _moverText(d)},
                                  {"spoken", spokenDelta(d)},
                                  {"isUp", d.delta > 0},
                                  {"fill", c.fill},
                                  {"border", c.border},
                                  {"arrow", c.arrow},
                                  {"textColor", c.text}});
    }
    // The compare page's clock: local wall-clock time, no stored capture offset.
    return {{"beforeId", qint64(delta.beforeId)},
            {"afterId", qint64(delta.afterId)},
            {"beforeAt", fmtClock12(delta.beforeAt)},
            {"afterAt", fmtClock12(delta.afterAt)},
            {"movers", movers},
            {"steady", delta.moved.empty()}};
}
