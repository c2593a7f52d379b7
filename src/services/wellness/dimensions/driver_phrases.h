// SPDX-License-Identifier: MIT
// Driver phrases: what a feature's move away from the usual level sounds like, keyed by the
// feature key plus ".up" or ".down" (the raw direction of the feature, not of the dimension).
#pragma once

#include <array>
#include <optional>
#include <string_view>

// Words a feature's movement by looking up an exact key in a constant table. topDrivers builds
// that key from the feature's key and the sign of its z-score, asks driverPhrase for the row, and
// passes over the candidate when there is none. A misspelt key therefore raises no error; its
// phrase just never appears. The views point at string literals, so a phrase can be held without
// copying it.
struct DriverPhraseRow {
    // Holds the whole key with its suffix, such as "cpp.up"; renaming a feature means renaming
    // both of its rows.
    std::string_view key;
    // Phrases need not be unique: rms_variability and rms_cv share their wording in both
    // directions, so a candidate list naming both can yield the same sentence twice.
    std::string_view phrase;
};

// The size is 24 features times two directions and has to change with the rows. Too many rows for
// it fail to compile, but too few leave entries with an empty key and an empty phrase at the end.
inline constexpr std::array<DriverPhraseRow, 48> kDriverPhrases{{
    {"rms_mean.up", "Your voice carried more energy than usual"},
    {"rms_mean.down", "Your voice was a touch quieter than usual"},
    {"rms_variability.up", "Your voice had more dynamic range than usual"},
    {"rms_variability.down", "A flatter, more even delivery than usual"},
    {"alpha_ratio.up", "More vocal effort and energy than usual"},
    {"alpha_ratio.down", "A more relaxed, lower-effort voice than usual"},
    {"av_arousal.up", "A more activated, energized voice than usual"},
    {"av_arousal.down", "A calmer, more settled voice than usual"},
    {"av_valence.up", "A brighter tone than usual"},
    {"av_valence.down", "A flatter tone than usual"},
    {"rms_cv.up", "Your voice had more dynamic range than usual"},
    {"rms_cv.down", "A flatter, more even delivery than usual"},
    {"words_per_sec.up", "You spoke a bit faster than your usual pace"},
    {"words_per_sec.down", "You spoke a touch slower than your usual pace"},
    {"pause_ratio.up", "A few more pauses between thoughts"},
    {"pause_ratio.down", "Fewer pauses — a steadier flow than usual"},
    {"pause_count.up", "More breaks in the flow than usual"},
    {"pause_count.down", "Smoother flow with fewer breaks"},
    {"voiced_ratio.up", "More sustained speaking than usual"},
    {"voiced_ratio.down", "More quiet stretches than usual"},
    {"f0_mean_hz.up", "A higher overall pitch than usual"},
    {"f0_mean_hz.down", "A lower overall pitch than usual"},
    {"f0_var_prosodic.up", "More vocal melody than usual"},
    {"f0_var_prosodic.down", "A flatter pitch than usual"},
    {"f0_var_perturbation.up", "A less steady pitch than usual"},
    {"f0_var_perturbation.down", "A steadier pitch than usual"},
    {"cpp.up", "Your voice sounded cleaner and more resonant"},
    {"cpp.down", "A slightly more strained, breathy quality"},
    {"zcr_mean.up", "A more breathy, fricative-heavy delivery"},
    {"zcr_mean.down", "A smoother, more sustained tone"},
    {"spectral_centroid_mean.up", "A brighter, sharper timbre than usual"},
    {"spectral_centroid_mean.down", "A warmer, deeper timbre than usual"},
    {"spectral_tilt.up", "A brighter, more forward tone than usual"},
    {"spectral_tilt.down", "A warmer, softer tone than usual"},
    {"hnr.up", "A clearer, more resonant voice than usual"},
    {"hnr.down", "A breathier, softer voice than usual"},
    {"mfcc_variability.up", "More tonal variety in your voice"},
    {"mfcc_variability.down", "A more even, uniform tone than usual"},
    {"vowel_space_area.up", "Crisper, more differentiated vowels"},
    {"vowel_space_area.down", "Vowels sitting closer together than usual"},
    {"formant_dispersion.up", "More open, well-defined articulation"},
    {"formant_dispersion.down", "A more centralized, muted articulation"},
    {"mean_breath_group_duration_ms.up", "Longer runs of speech per breath than usual"},
    {"mean_breath_group_duration_ms.down", "Shorter runs between breaths than usual"},
    {"breath_rate_per_min.up", "Breathing a bit quicker than usual"},
    {"breath_rate_per_min.down", "Slower, steadier breathing than usual"},
    {"speech_fragmentation.up", "More fragmented speech than usual"},
    {"speech_fragmentation.down", "Smoother, less fragmented speech"},
}};

// The phrase of "feature.up" / "feature.down", or none when the table has no such row.
constexpr std::optional<std::string_view> driverPhrase(std::string_view key)
{
    // The first match wins, so a second row with the same key would never be reached. Otherwise
    // row order has no effect on the result.
    for (const auto &row : kDriverPhrases) {
        // The comparison is exact: "hnr.down" finds its row, while "hnr" alone finds nothing.
        if (row.key == key) return row.phrase;
    }
    // This is an ordinary outcome, not a failure; a feature without a phrase can still count
    // towards a score.
    return std::nullopt;
}
