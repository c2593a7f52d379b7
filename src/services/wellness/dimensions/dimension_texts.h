// SPDX-License-Identifier: MIT
// The fixed texts of the seven dimensions (their titles are in dimension_table.h): the headlines
// of a reading against the personal baseline, and the headline and driver pair of a first
// reading at each level.
#pragma once

#include "services/wellness/dimensions/dimension_table.h"

#include <array>
#include <string_view>

// The texts are fixed at build time, and a dimension's row is found by array position alone, so
// row order matters as much as wording. Each row holds the two headlines for a score that has left
// the usual band, plus three first-reading entries, one per ColdStartLevel. Steady has no field in
// the row: its one wording stands outside the table and names no dimension. The views point at
// string literals, so they stay valid for the whole run.
inline constexpr std::string_view kSteadyHeadline = "Steady — in your usual range";
inline constexpr std::string_view kFirstReadingLabel = "First reading";

// Level of a first reading: below 0.4 low, above 0.6 high, else (and without a score) mid.
enum class ColdStartLevel {
    // The enumerators count up from 0 and serve as indexes into coldStart, so their order must
    // match the order of the three entries in each row.
    low,
    mid,
    high
};

// A first reading has room for exactly two drivers, where topDrivers may give none, one or two.
// Leaving one out of a row still compiles and leaves an empty view in its place.
struct ColdStartTexts {
    std::string_view headline;
    std::array<std::string_view, 2> drivers;
};

struct DimensionTexts {
    // Read by the order check below; dimensionTexts goes by position and does not look at it.
    Dimension id;
    // Up and down follow the score, not whether the change is welcome: up is good news for energy
    // but not for stress.
    std::string_view upHeadline;   // band "up" against the baseline
    std::string_view downHeadline; // band "down"
    std::array<ColdStartTexts, 3> coldStart; // indexed by ColdStartLevel
};

// The articulation row repeats one text at all three levels, so its wording does not depend on the
// level; a change there has to be made three times.
inline constexpr auto kDimensionTexts = std::to_array<DimensionTexts>({
    {Dimension::energy, "Running brighter than usual", "A lighter tank than usual", {{{"Calm and low-key", {"A relaxed, unhurried pace", "Easy, gentle delivery"}}, {"Steady, even tone", {"A steady, even cadence", "Comfortable pace"}}, {"Bright and energetic", {"A lively, energetic pace", "Strong vocal presence"}}}}},
    {Dimension::stress, "A bit wound up lately", "Calmer than usual", {{{"Calm and settled", {"A calm, settled delivery", "Relaxed vocal energy"}}, {"Steady, even tension", {"An even, settled tone", "Comfortable vocal energy"}}, {"A bit wound up", {"Heightened vocal energy", "A tense, activated tone"}}}}},
    {Dimension::confidence, "Clear and decisive today", "A bit more tentative than usual", {{{"A bit tentative today", {"More hesitation than usual", "Some second-guessing"}}, {"Composed and even", {"Mostly steady delivery", "Comfortable pacing"}}, {"Clear and steady", {"Clear, direct delivery", "Few drawn-out pauses"}}}}},
    {Dimension::fatigue, "A heavier tone than usual", "Lighter — less wear than usual", {{{"Light and rested", {"A bright, present cadence", "Few drawn-out pauses"}}, {"Comfortably even", {"An even, level pace", "Comfortable pauses"}}, {"Sounding tired today", {"Longer pauses than usual", "A heavier, slower pace"}}}}},
    {Dimension::vocalStrain, "Your voice is working harder than usual", "Your voice sounds at ease", {{{"Voice at ease", {"Steady, relaxed delivery", "Even vocal energy"}}, {"Comfortable register", {"Mostly even register", "A bit of variation"}}, {"Voice working harder", {"More vocal effort than usual", "Less steady vocal energy"}}}}},
    {Dimension::articulation, "Crisper than usual", "A softer, more muted articulation", {{{"Steady — calibrating to your voice", {"A clear, even articulation", "Refines as I learn your usual clarity"}}, {"Steady — calibrating to your voice", {"A clear, even articulation", "Refines as I learn your usual clarity"}}, {"Steady — calibrating to your voice", {"A clear, even articulation", "Refines as I learn your usual clarity"}}}}},
    {Dimension::breathing, "Fuller breath — longer runs before you refill", "Shallower breath — refilling more often than usual", {{{"Shallower, quicker breaths", {"A quicker breathing pace", "Shorter breath groups"}}, {"Steady, even breathing", {"A steady breathing pace", "Even breath groups"}}, {"Fuller, relaxed breath", {"A slow, relaxed breathing pace", "Long, easy breath groups"}}}}},
});

// Without this check, two swapped rows would still compile and show one dimension's headlines
// under another.
static_assert(rowsFollowDimensionOrder(kDimensionTexts), "kDimensionTexts has one row per dimension, in Dimension order");

// The index is not checked, so d must be one of the enumerators; dimensionOf turns a key into one,
// or none if unknown. Dimension::fatigue, for example, reads row 3.
constexpr const DimensionTexts &dimensionTexts(Dimension d) { return kDimensionTexts[static_cast<std::size_t>(d)]; }
