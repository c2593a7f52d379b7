// SPDX-License-Identifier: MIT
// Reading stored ISO-8601 times into instants: text with "Z" or an offset gives a UTC instant,
// text without a zone designator a local wall-clock one (the reset completion time).
#pragma once

#include "utils/json.h"

#include <QDateTime>
#include <QStringView>
#include <optional>

// None when the text is not an ISO-8601 date and time.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

// The value's text parsed as ISO-8601; the current local time when it is not text or does not
// parse (a stored time that cannot be read is never an error).
QDateTime isoDateTimeOrNow(const Json &value);
