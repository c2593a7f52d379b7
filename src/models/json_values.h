// SPDX-License-Identifier: MIT
// Kind checks on JSON values shared by the record codecs and the repository: what counts as an
// integer (fits in 64 bits signed), and numbers truncated toward zero.
#pragma once

#include "utils/text/json.h"

#include <QString>
#include <cstdint>
#include <optional>

// The value when it is a JSON integer that fits in int64 (a double is never an integer here).
std::optional<std::int64_t> jsonInteger(const Json &value);
// Any JSON number truncated toward zero; none for other kinds and for values outside int64.
std::optional<std::int64_t> jsonTruncated(const Json &value);
// The value as a double when it is a JSON number.
std::optional<double> jsonNumber(const Json &value);
// The value when it is JSON text.
std::optional<QString> jsonText(const Json &value);

// The member of an object, or null when the object lacks it (or is not an object).
const Json &jsonField(const Json &object, const char *key);
