// SPDX-License-Identifier: MIT
// Kind checks on JSON values shared by the record codecs and the repository: what counts as an
// integer (fits in 64 bits signed), and numbers truncated toward zero.
#pragma once

#include "utils/text/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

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

// A member of another kind than the one asked for; the message names the member.
struct JsonKindError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An object's member when it is text; none when it is absent or of another kind.
std::optional<QString> jsonTextField(const Json &object, const char *key);
// A member that may be absent or null and is text otherwise: its text or none; a member of
// another kind throws JsonKindError("\"key\" is not text").
std::optional<QString> jsonOptionalTextField(const Json &object, const char *key);
