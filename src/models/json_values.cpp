// SPDX-License-Identifier: MIT
#include "models/json_values.h"

#include <cmath>
#include <limits>

std::optional<std::int64_t> jsonInteger(const Json &value)
{
    // Tested first because is_number_integer() is also true for unsigned values, and reading one
    // above the int64 maximum as signed would turn it into a wrong number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> jsonTruncated(const Json &value)
{
    if (value.is_number_float()) {
        // Rounds toward zero, so -2.7 gives -2. The range test must precede the cast, since
        // converting NaN, an infinity or an oversized double to an integer is undefined.
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return std::int64_t(d);
    }
    // Integers do not pass through double, which would lose digits above 2^53.
    return jsonInteger(value);
}

std::optional<double> jsonNumber(const Json &value)
{
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

std::optional<QString> jsonText(const Json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string &>());
    return std::nullopt;
}

const Json &jsonField(const Json &object, const char *key)
{
    // Static, so the returned reference stays valid when there is no member. Otherwise the
    // reference points into the object, which must outlive it.
    static const Json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::optional<QString> jsonTextField(const Json &object, const char *key)
{
    return jsonText(jsonField(object, key));
}

std::optional<QString> jsonOptionalTextField(const Json &object, const char *key)
{
    const Json &value = jsonField(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throw JsonKindError(std::string("\"") + key + "\" is not text");
    return jsonText(value);
}
