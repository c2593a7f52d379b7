// SPDX-License-Identifier: MIT
#include "support/json_printer.h"

namespace nlohmann {
void PrintTo(const ordered_json &value, std::ostream *os)
{
    *os << value.dump();
}
} // namespace nlohmann
