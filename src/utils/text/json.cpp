// SPDX-License-Identifier: MIT
#include "utils/text/json.h"

#include <algorithm>

// Handles JSON text in two independent ways: a full parse that reports failure as an empty
// optional, and a character scan that measures nesting without building a value.
std::optional<Json> parseJson(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

int jsonNestingDepth(std::string_view text, int stopAbove)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char ch : text) {
        if (inString) {
            // A backslash covers just the next character, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '"') inString = false;
            continue;
        }
        if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            // For [{"a":[1]}] the depth goes 1, 2, 3; with stopAbove 2 the scan returns 3 at the
            // third opening bracket.
            deepest = std::max(deepest, ++depth);
            if (deepest > stopAbove) return deepest;
        } else if (ch == ']' || ch == '}') {
            depth = std::max(0, depth - 1);
        }
    }
    return deepest;
}
