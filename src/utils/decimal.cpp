// SPDX-License-Identifier: MIT
#include "utils/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

double roundToDecimals(double value, int places)
{
    if (!std::isfinite(value)) return value;
    places = std::clamp(places, 0, 15);
    // A double has at most 1074 fractional binary digits, so 1100 decimals print it exactly
    // (no rounding by printf) and the digit after the last kept one decides alone.
    char exact[1500];
    std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(value));
    std::string digits(exact);
    const std::size_t point = digits.find('.');
    std::string kept = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, std::size_t(places));
    const bool up = digits[point + 1 + std::size_t(places)] >= '5';
    std::string all = kept + fraction;
    if (up) {
        int i = int(all.size()) - 1;
        while (i >= 0 && all[std::size_t(i)] == '9') all[std::size_t(i--)] = '0';
        if (i < 0) all.insert(all.begin(), '1'); else ++all[std::size_t(i)];
    }
    const std::size_t intLength = all.size() - std::size_t(places);
    std::string text = (value < 0 ? "-" : "") + all.substr(0, intLength);
    if (places > 0) text += "." + all.substr(intLength);
    const double rounded = std::strtod(text.c_str(), nullptr);
    return rounded == 0.0 ? 0.0 : rounded; // no "-0" from a small negative
}
