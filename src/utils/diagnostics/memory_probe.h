// SPDX-License-Identifier: MIT
// One diagnostic line with the resident memory and its change since the previous probe:
// "🧠 [mem] 150 MB  (+12)  — label", a debug line of the "mem" tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class MemoryProbe
{
public:
    static void log(std::string_view label);
    // The line for a resident size and the previous one (both bytes); updates nothing.
    static std::string formatLine(std::int64_t residentBytes, std::int64_t previousBytes, std::string_view label);
    // Resident set size of this process in bytes, none when it cannot be read.
    static std::optional<std::int64_t> residentBytes();
};
