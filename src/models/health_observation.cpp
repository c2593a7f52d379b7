// SPDX-License-Identifier: MIT
#include "models/health_observation.h"

#include "utils/text/time.h"
#include "models/json_values.h"
#include "models/record_type_error.h"

#include <limits>
#include <string>

namespace {

// fromMap checks these columns but does not copy them, so a wrong kind in one of them refuses the
// row although the record has no member for it.
constexpr const char *kTextOrNullColumns[] = {
    "type", "duration", "triggers", "body_location", "symptom_kind", "trigger_kind", "time_of_day",
    "event_date", "extracted_at", "reset_exercise_id", "reset_completed_at"};

// The message names the column and the kind found, not the stored value, so health text does not
// end up in the error.
[[noreturn]] void kindError(const char *key, const char *expected, const Json &value)
{
    throw RecordTypeError(std::string("HealthObservation: \"") + key + "\" must be " + expected + ", got " +
                          value.type_name());
}

// Text columns keep whatever was stored; a stray non-text value is shown as its JSON text
// rather than dropped.
std::optional<QString> optionalText(const Json &value)
{
    if (value.is_null()) return std::nullopt;
    if (auto text = jsonText(value)) return text;
    // Binary values are read as UTF-8 bytes here, ahead of the fallback, because dump() would
    // print a list of byte numbers instead of the text.
    if (value.is_binary()) return QString::fromUtf8(reinterpret_cast<const char *>(value.get_binary().data()),
                                                    qsizetype(value.get_binary().size()));
    return QString::fromStdString(value.dump());
}

} // namespace

// The strict checks all run before the record is filled. The columns read after them are lenient:
// an odd value is turned into text, replaced by a default or left out, and the row still loads.
HealthObservation HealthObservation::fromMap(const Json &row)
{
    if (!row.is_object()) throw RecordTypeError(std::string("HealthObservation: row must be an object, got ") + row.type_name());
    const auto id = jsonInteger(jsonField(row, "id"));
    if (!id) kindError("id", "an integer", jsonField(row, "id"));
    for (const char *key : kTextOrNullColumns) {
        const Json &value = jsonField(row, key);
        if (!value.is_null() && !value.is_string()) kindError(key, "text or null", value);
    }
    const Json &severity = jsonField(row, "severity");
    // jsonInteger takes no doubles, so a severity of 2.0 is refused just as text is.
    if (!severity.is_null() && !jsonInteger(severity)) kindError("severity", "an integer or null", severity);

    HealthObservation out;
    out.id = *id;
    out.description = optionalText(jsonField(row, "description")).value_or(QString());
    out.voiceClipPath = optionalText(jsonField(row, "voice_clip_path"));
    out.reportedAt = isoDateTimeOrNow(jsonField(row, "reported_at"));
    // The range is tested before narrowing to int. A value that is not an integer or does not fit
    // leaves the offset unknown instead of throwing.
    if (const auto offset = jsonInteger(jsonField(row, "utc_offset_minutes"));
        offset && *offset >= std::numeric_limits<int>::min() && *offset <= std::numeric_limits<int>::max())
        out.utcOffsetMinutes = int(*offset);
    out.markerRatings = _parseMarkerRatings(jsonField(row, "marker_ratings"));
    out.userNote = optionalText(jsonField(row, "user_note"));
    return out;
}

// The column holds JSON encoded as text, so it is decoded a second time here; a value that is
// already a JSON object gives an empty map. The text {"a": 3.9, "b": "2"} gives only a = 3.
QMap<QString, int> HealthObservation::_parseMarkerRatings(const Json &stored)
{
    QMap<QString, int> ratings;
    if (!stored.is_string() || stored.get_ref<const std::string &>().empty()) return ratings;
    const auto decoded = parseJson(stored.get_ref<const std::string &>());
    if (!decoded || !decoded->is_object()) return ratings;
    for (const auto &[key, value] : decoded->items()) {
        const auto truncated = jsonTruncated(value);
        // A bad entry is skipped by itself, and the other ratings are kept.
        if (!truncated || *truncated < std::numeric_limits<int>::min() || *truncated > std::numeric_limits<int>::max())
            continue;
        ratings.insert(QString::fromStdString(key), int(*truncated));
    }
    return ratings;
}
