// SPDX-License-Identifier: MIT
#include "models/voice_signals.h"

#include "utils/text/time.h"
#include "models/json_values.h"
#include "models/record_type_error.h"

#include <string>

namespace {

// Ties a column key to the VoiceSignals member that holds it. Each entry in the table below sets
// just one of the two member pointers, and toMap chooses its branch by which one is set.
struct Field {
    std::string_view key;
    std::int64_t VoiceSignals::*integer = nullptr;
    std::optional<double> VoiceSignals::*number = nullptr;
};

// req and count build identical entries. What differs is how null is treated, and fromMap takes
// that from the column table's kind, not from here.
constexpr Field req(std::string_view k, std::int64_t VoiceSignals::*m) { return {k, m, nullptr}; }
constexpr Field count(std::string_view k, std::int64_t VoiceSignals::*m) { return {k, m, nullptr}; }
constexpr Field num(std::string_view k, std::optional<double> VoiceSignals::*m) { return {k, nullptr, m}; }

// The member behind every live column but "extracted_at", in column-table order (the kinds come
// from the table; a field of the wrong type or out of place fails to compile).
constexpr std::array<Field, 36> kFields = {
    req("observation_id", &VoiceSignals::observationId),
    req("duration_ms", &VoiceSignals::durationMs),
    req("word_count", &VoiceSignals::wordCount),
    req("speech_ms", &VoiceSignals::speechMs),
    num("words_per_sec", &VoiceSignals::wordsPerSec),
    count("pause_count", &VoiceSignals::pauseCount),
    count("pause_ms_total", &VoiceSignals::pauseMsTotal),
    num("pause_ratio", &VoiceSignals::pauseRatio),
    num("rms_mean", &VoiceSignals::rmsMean),
    num("rms_variability", &VoiceSignals::rmsVariability),
    num("voiced_ratio", &VoiceSignals::voicedRatio),
    num("f0_mean_hz", &VoiceSignals::f0MeanHz),
    num("f0_var_prosodic", &VoiceSignals::f0VarProsodic),
    num("f0_var_perturbation", &VoiceSignals::f0VarPerturbation),
    num("cpp", &VoiceSignals::cpp),
    num("zcr_mean", &VoiceSignals::zcrMean),
    num("spectral_centroid_mean", &VoiceSignals::spectralCentroidMean),
    num("spectral_tilt", &VoiceSignals::spectralTilt),
    num("hnr", &VoiceSignals::hnr),
    num("mfcc_variability", &VoiceSignals::mfccVariability),
    num("vowel_space_area", &VoiceSignals::vowelSpaceArea),
    num("formant_dispersion", &VoiceSignals::formantDispersion),
    num("alpha_ratio", &VoiceSignals::alphaRatio),
    num("hammarberg_index", &VoiceSignals::hammarbergIndex),
    num("rms_cv", &VoiceSignals::rmsCv),
    num("breath_rate_per_min", &VoiceSignals::breathRatePerMin),
    num("words_per_breath_group", &VoiceSignals::wordsPerBreathGroup),
    num("mean_breath_group_duration_ms", &VoiceSignals::meanBreathGroupDurationMs),
    num("breath_group_variability", &VoiceSignals::breathGroupVariability),
    num("mean_breath_pause_duration_ms", &VoiceSignals::meanBreathPauseDurationMs),
    num("f0_declination_rate", &VoiceSignals::f0DeclinationRate),
    num("rms_decay_rate", &VoiceSignals::rmsDecayRate),
    num("av_arousal", &VoiceSignals::avArousal),
    num("av_dominance", &VoiceSignals::avDominance),
    num("av_valence", &VoiceSignals::avValence),
    num("av_valence_confidence", &VoiceSignals::avValenceConfidence),
};

// Compares both tables row by row at compile time. fromMap uses one index for both, so a shifted
// row would otherwise read a column under another column's rules or through a null member pointer.
constexpr bool fieldsFollowColumns()
{
    // The extra one is "extracted_at", which is a date and has no entry in the member table.
    if (kFields.size() + 1 != kVoiceSignalKeys.size()) return false;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const VoiceSignalColumn &column = kVoiceSignalColumns[i];
        const bool integer = column.kind == VoiceSignalKind::observationKey ||
                             column.kind == VoiceSignalKind::requiredInt || column.kind == VoiceSignalKind::countInt;
        // An integer kind must come with an integer member and any other kind without one, so
        // "pause_count" bound through num would stop the build.
        if (kFields[i].key != column.key || integer != (kFields[i].integer != nullptr)) return false;
    }
    // The row right after the last member entry must be the time column: with 36 entries that is
    // index 36, "extracted_at".
    return kVoiceSignalColumns[kFields.size()].kind == VoiceSignalKind::time;
}
static_assert(fieldsFollowColumns(), "the member table must follow the column table");

[[noreturn]] void kindError(std::string_view key, const char *expected, const Json &value)
{
    throw RecordTypeError("VoiceSignals: \"" + std::string(key) + "\" must be " + expected + ", got " +
                          value.type_name());
}

} // namespace

// Writes every live key even when its value is none, so the map always has the same 37 keys: 36
// from the member table plus "extracted_at".
Json VoiceSignals::toMap() const
{
    Json map = Json::object();
    for (const Field &f : kFields) {
        const std::string key(f.key);
        // The pointer is tested, not the value, so a count of 0 is written as 0 and not as null.
        if (f.integer) {
            map[key] = this->*f.integer;
        } else if (const auto &v = this->*f.number) {
            map[key] = *v;
        } else {
            // None is written as an explicit null, which fromMap reads back as none.
            map[key] = nullptr;
        }
    }
    map["extracted_at"] = formatUtc(extractedAt).toStdString();
    return map;
}

// Stops at the first value of a wrong kind, in column order; the partly filled record is dropped
// with the exception. Keys outside the live columns are ignored.
VoiceSignals VoiceSignals::fromMap(const Json &map)
{
    if (!map.is_object()) throw RecordTypeError(std::string("VoiceSignals: map must be an object, got ") + map.type_name());
    VoiceSignals out;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field &f = kFields[i];
        // The temporary string only has to last for the lookup. The reference points into the map
        // or to the shared null, not to the key.
        const Json &value = jsonField(map, std::string(f.key).c_str());
        switch (kVoiceSignalColumns[i].kind) {
        case VoiceSignalKind::observationKey:
        case VoiceSignalKind::requiredInt: {
            // A missing key reads as null, which is no integer, so absent and null both throw
            // here. So does 2.0, because a double does not count as an integer.
            const auto v = jsonInteger(value);
            if (!v) kindError(f.key, "an integer", value);
            out.*f.integer = *v;
            break;
        }
        case VoiceSignalKind::countInt: {
            // Null or a missing key keeps the member's initial value, while a value of another
            // kind still throws.
            if (value.is_null()) break;
            const auto v = jsonInteger(value);
            if (!v) kindError(f.key, "an integer or null", value);
            out.*f.integer = *v;
            break;
        }
        case VoiceSignalKind::number: {
            if (value.is_null()) break;
            // Whole numbers are accepted as well: a stored 3 becomes 3.0. Numeric text such as "3"
            // is refused, unlike in FeatureSnapshot, which parses it.
            const auto v = jsonNumber(value);
            if (!v) kindError(f.key, "a number or null", value);
            out.*f.number = *v;
            break;
        }
        // The loop does not reach these kinds, since the compile-time check lets only integer and
        // number columns line up with the member table. They are listed so the switch covers the
        // whole enum.
        case VoiceSignalKind::time:
        case VoiceSignalKind::retiredReal:
        case VoiceSignalKind::retiredText:
            break;
        }
    }
    const Json &extracted = jsonField(map, "extracted_at");
    // Only the kind is strict. Null, a missing key and text that does not parse all pass this
    // check and become the current local time below.
    if (!extracted.is_null() && !extracted.is_string()) kindError("extracted_at", "text or null", extracted);
    out.extractedAt = isoDateTimeOrNow(extracted);
    return out;
}
