// SPDX-License-Identifier: MIT
// The one JSON type: key order and the int/double distinction are kept.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

using Json = nlohmann::ordered_json;

// Parses text; malformed input gives none instead of an exception.
std::optional<Json> parseJson(std::string_view text);
