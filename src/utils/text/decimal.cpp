// SPDX-License-Identifier: MIT
#include "utils/text/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

double roundToDecimals(double value, int places)
{
    if (!std::isfinite(value)) return value;
    places = std::clamp(places, 0, 15);
    // A double has at most 1074 fractional binary digits, so 1100 decimals print it exactly
    // (no rounding by the conversion) and the digit after the last kept one decides alone.
    // to_chars and from_chars ignore the C locale, which may write the point as ",".
    char exact[1500];
    const auto printed = std::to_chars(exact, exact + sizeof exact, std::fabs(value), std::chars_format::fixed, 1100);
    const std::string digits(exact, printed.ptr);
    const std::size_t point = digits.find('.');
    std::string kept = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, std::size_t(places));
    const bool up = digits[point + 1 + std::size_t(places)] >= '5';
    std::string all = kept + fraction;
    if (up) {
        int i = int(all.size()) - 1;
        while (i >= 0 && all[std::size_t(i)] == '9') all[std::size_t(i--)] = '0';
        if (i < 0) all.insert(all.begin(), '1');
        else ++all[std::size_t(i)];
    }
    const std::size_t intLength = all.size() - std::size_t(places);
    std::string text = all.substr(0, intLength);
    if (places > 0) text += "." + all.substr(intLength);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    if (value < 0) rounded = -rounded;
    return rounded == 0.0 ? 0.0 : rounded; // no "-0" from a small negative
}
