// SPDX-License-Identifier: MIT
// The one JSON type: key order and the int/double distinction are kept.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

using Json = nlohmann::ordered_json;

// Parses text; malformed input gives none instead of an exception.
std::optional<Json> parseJson(std::string_view text);

// The deepest nesting of arrays and objects in JSON text (brackets inside strings do not
// count), scanning no further once `stopAbove` is passed. Copying, printing or comparing a
// parsed value recurses once per level, so outside input is checked before it is parsed.
int jsonNestingDepth(std::string_view text, int stopAbove);
