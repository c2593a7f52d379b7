// SPDX-License-Identifier: MIT
#include "utils/json.h"

// Turns the parser's discarded marker into none; the valid text "null" still yields a value.
std::optional<Json> parseJson(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}
