// SPDX-License-Identifier: MIT
#include "models/feature_snapshot.h"

#include <charconv>
#include <stdexcept>

namespace {
// The result is a view into the caller's text, so it must not outlive that text. Blank text gives
// an empty view.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A value as a double: none for missing or null, numbers as they are, anything else through its
// text ("1.5", " 2 ", "NaN"); text that is not a number throws.
std::optional<double> asDouble(const Json *value, std::string_view key)
{
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    // Other kinds go through their JSON text, so true becomes "true" and is refused below.
    const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    std::string_view digits = trimmed(text);
    // from_chars accepts a leading minus but no plus, so one plus is dropped: "+1.5" is read as
    // "1.5". A lone "+" and "+-1" keep theirs and fail below.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    double parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The end check refuses trailing characters: "1.5x" parses as 1.5 but stops before the x, so
    // it throws.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument("feature \"" + std::string(key) + "\" is not a number: " + text);
    return parsed;
}

// Points into the row, so the row must outlive the result. A stored null gives a non-null pointer,
// which is why callers test for both.
const Json *field(const Json &row, std::string_view key)
{
    const auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

// "id" or "observation_id": absent or null reads as not given; any other non-integer throws.
std::optional<std::int64_t> integerField(const Json &row, std::string_view key)
{
    const Json *value = field(row, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number_integer()) throw std::invalid_argument("\"" + std::string(key) + "\" is not an integer");
    return value->get<std::int64_t>();
}
} // namespace

// A linear scan in which the first match wins. The result does not tell a missing key from one
// that holds none.
std::optional<double> FeatureSnapshot::operator[](std::string_view key) const
{
    for (const auto &[name, value] : features) {
        if (name == key) return value;
    }
    return std::nullopt;
}

FeatureSnapshot FeatureSnapshot::fromJoinedRow(const Json &row)
{
    if (!row.is_object()) throw std::invalid_argument("a joined row must be an object");
    FeatureSnapshot snapshot;
    // One extra slot for the derived value appended after the stored keys.
    snapshot.features.reserve(kStoredFeatureKeys.size() + 1);
    for (const std::string_view key : kStoredFeatureKeys)
        snapshot.features.emplace_back(std::string(key), asDouble(field(row, key), key));

    std::optional<double> fragmentation;
    const auto words = asDouble(field(row, "word_count"), "word_count");
    const auto pauses = asDouble(field(row, "pause_count"), "pause_count");
    // 6 pauses over 40 words give 0.15. Zero words leave none instead of dividing by zero.
    if (words && *words > 0 && pauses) fragmentation = *pauses / *words;
    snapshot.features.emplace_back(std::string(kSpeechFragmentationKey), fragmentation);

    // Both ids are read before one is chosen, so a non-integer "observation_id" throws even when
    // "id" is good.
    const auto id = integerField(row, "id");
    const auto observationId = integerField(row, "observation_id");
    snapshot.observationId = id ? *id : observationId.value_or(0);

    const Json *reported = field(row, "reported_at");
    // Set first, so text that fails to parse below leaves the current time in place.
    snapshot.reportedAt = nowInstant();
    if (reported && !reported->is_null()) {
        if (!reported->is_string()) throw std::invalid_argument("\"reported_at\" is not text");
        if (auto at = parseIsoInstant(reported->get<std::string>())) snapshot.reportedAt = *at;
    }
    return snapshot;
}
