// SPDX-License-Identifier: MIT
#include "services/wellness_data/log_delta.h"

#include <cstdlib>

// Puts the direction into a word and speaks the absolute value; 0 returns first, since the sign
// test would call it down.
QString spokenDelta(const DimDelta &delta)
{
    const QString title = QString::fromStdString(delta.title);
    if (delta.delta == 0) return title + QStringLiteral(", no change");
    return title + (delta.delta > 0 ? QStringLiteral(", up ") : QStringLiteral(", down ")) + QString::number(std::abs(delta.delta));
}
