// SPDX-License-Identifier: MIT
#include "resets/player/reset_handoff.h"

#include "theme/theme.h"
#include "ui/navigator.h"

namespace {
// Opens the page for a reset exercise and turns what that page returns into a ResetHandoff, and
// also builds the two page colour sets. Results may arrive as the typed value or as a map, and
// toVariant writes the map form that fromVariant reads back.
QColor argb(quint32 value) { return QColor::fromRgba(value); }
} // namespace

const ResetPalette &ResetPalette::darkSet()
{
    // Values follow the member order in the header, so reordering members there shifts colours
    // here. The top byte is alpha: 0xA6 is 166 of 255, about 65 percent opaque.
    static const ResetPalette p{true, Theme::cream(), argb(0xA6FBF8F1), argb(0x80FBF8F1), Theme::resetAmber(),
                                Theme::resetOnAmber(), argb(0x8CFBF8F1), argb(0x1FFBF8F1), argb(0x26FBF8F1),
                                argb(0xA6FBF8F1), argb(0xFFF5B84A)};
    return p;
}

const ResetPalette &ResetPalette::lightSet()
{
    static const ResetPalette p{false, Theme::resetInk(), Theme::resetInkSoft(), Theme::resetMuted(), Theme::primary(),
                                Theme::white(), Theme::primary(), argb(0x1A0F766E), argb(0x240F766E),
                                Theme::primary(), Theme::primary()};
    return p;
}

QString resetPageFor(const ResetExercise &exercise)
{
    return exercise.grounding ? QStringLiteral("ResetGroundingPage") : QStringLiteral("ResetPlayerPage");
}

QCoro::Task<std::optional<ResetHandoff>> openReset(ResetExercise exercise)
{
    const QVariant result =
        co_await Navigator::instance().push(resetPageFor(exercise), {{QStringLiteral("exerciseId"), exercise.id}});
    co_return ResetHandoff::fromVariant(result);
}

QString ResetHandoff::completedAtUtcText() const { return completedAt.toUTC().toString(Qt::ISODateWithMs); }

std::optional<ResetHandoff> ResetHandoff::fromVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<ResetHandoff>()) return value.value<ResetHandoff>();
    const QVariantMap map = value.toMap();
    const QString id = map.value(QStringLiteral("exerciseId")).toString();
    // Without an id there is no hand-over, whereas a missing time still gives one, with an invalid
    // completedAt.
    if (id.isEmpty()) return std::nullopt;
    const QVariant at = map.value(QStringLiteral("completedAt"));
    const QDateTime when = at.metaType() == QMetaType::fromType<QDateTime>()
                               ? at.toDateTime()
                               : QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
    // Stored text is UTC, so 12:05Z becomes 14:05 in a UTC+2 zone.
    return ResetHandoff{id, when.toLocalTime()};
}

QVariantMap ResetHandoff::toVariant() const
{
    return {{QStringLiteral("exerciseId"), exerciseId}, {QStringLiteral("completedAt"), completedAtUtcText()}};
}
