// SPDX-License-Identifier: MIT
#include "models/iso_date_time.h"

#include "utils/time.h"

#include <QString>

std::optional<QDateTime> parseIsoDateTime(QStringView text)
{
    if (auto utc = parseUtc(text)) return utc;
    // Only the zone-less form is left to Qt; anything with a designator was parseUtc's to take.
    const QString s = text.toString();
    QDateTime local = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!local.isValid() || local.timeSpec() != Qt::LocalTime) return std::nullopt;
    return local;
}

QDateTime isoDateTimeOrNow(const Json &value)
{
    if (value.is_string()) {
        if (auto parsed = parseIsoDateTime(QString::fromStdString(value.get<std::string>()))) return *parsed;
    }
    return Clock::now().toLocalTime();
}
