// SPDX-License-Identifier: MIT
#pragma once
// GoogleTest prints a Json as its dump. Without this it takes the value for a container and
// instantiates its element printer recursively in every unit that compares one (about a
// second of compile time each); found by ADL, so any unit that includes this gets it.
#include "utils/text/json.h"

#include <ostream>

namespace nlohmann {
void PrintTo(const ordered_json &value, std::ostream *os);
} // namespace nlohmann
