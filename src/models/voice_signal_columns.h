// SPDX-License-Identifier: MIT
// The columns of `voice_signals`, declared once: each column's key, how it is stored, its place
// in the CREATE statement and its place in the feature snapshot the scorers read. The record's
// key list, the snapshot's key list and the CREATE column list are all derived from this table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

enum class VoiceSignalKind {
    observationKey, // INTEGER PRIMARY KEY referencing health_observations; required
    requiredInt,    // INTEGER NOT NULL; required
    countInt,       // INTEGER NOT NULL DEFAULT 0; null reads as 0
    number,         // REAL; null is none
    time,           // TEXT NOT NULL: stored UTC text
    retiredReal,    // REAL, deprecated: in the table, never read or written
    retiredText,    // TEXT, deprecated: in the table, never read or written
};

struct VoiceSignalColumn {
    std::string_view key;
    VoiceSignalKind kind;
    int column;   // position in CREATE TABLE voice_signals
    int snapshot; // position among the stored features of a FeatureSnapshot; -1 when not one
};

// Live columns first, in VoiceSignals field order (= the key order of `toMap`), then the
// deprecated ones. A new feature is one row here and one field in VoiceSignals (plus the
// upgrade step that adds its column to an existing file).
inline constexpr std::array<VoiceSignalColumn, 39> kVoiceSignalColumns{{
    {"observation_id", VoiceSignalKind::observationKey, 0, -1},
    {"duration_ms", VoiceSignalKind::requiredInt, 1, -1},
    {"word_count", VoiceSignalKind::requiredInt, 2, -1},
    {"speech_ms", VoiceSignalKind::requiredInt, 3, -1},
    {"words_per_sec", VoiceSignalKind::number, 4, 3},
    {"pause_count", VoiceSignalKind::countInt, 5, 5},
    {"pause_ms_total", VoiceSignalKind::countInt, 6, -1},
    {"pause_ratio", VoiceSignalKind::number, 7, 4},
    {"rms_mean", VoiceSignalKind::number, 8, 0},
    {"rms_variability", VoiceSignalKind::number, 9, 1},
    {"voiced_ratio", VoiceSignalKind::number, 10, 2},
    {"f0_mean_hz", VoiceSignalKind::number, 11, 6},
    {"f0_var_prosodic", VoiceSignalKind::number, 13, 7},
    {"f0_var_perturbation", VoiceSignalKind::number, 14, 8},
    {"cpp", VoiceSignalKind::number, 15, 9},
    {"zcr_mean", VoiceSignalKind::number, 16, 10},
    {"spectral_centroid_mean", VoiceSignalKind::number, 17, 11},
    {"spectral_tilt", VoiceSignalKind::number, 18, 12},
    {"hnr", VoiceSignalKind::number, 19, 13},
    {"mfcc_variability", VoiceSignalKind::number, 20, 14},
    {"vowel_space_area", VoiceSignalKind::number, 21, 15},
    {"formant_dispersion", VoiceSignalKind::number, 22, 16},
    {"alpha_ratio", VoiceSignalKind::number, 30, 17},
    {"hammarberg_index", VoiceSignalKind::number, 31, 18},
    {"rms_cv", VoiceSignalKind::number, 32, 19},
    {"breath_rate_per_min", VoiceSignalKind::number, 23, 20},
    {"words_per_breath_group", VoiceSignalKind::number, 24, 21},
    {"mean_breath_group_duration_ms", VoiceSignalKind::number, 25, 22},
    {"breath_group_variability", VoiceSignalKind::number, 26, 23},
    {"mean_breath_pause_duration_ms", VoiceSignalKind::number, 27, 24},
    {"f0_declination_rate", VoiceSignalKind::number, 28, 25},
    {"rms_decay_rate", VoiceSignalKind::number, 29, 26},
    {"av_arousal", VoiceSignalKind::number, 33, 27},
    {"av_dominance", VoiceSignalKind::number, 34, 28},
    {"av_valence", VoiceSignalKind::number, 35, 29},
    {"av_valence_confidence", VoiceSignalKind::number, 36, 30},
    {"extracted_at", VoiceSignalKind::time, 38, -1},
    {"f0_variability", VoiceSignalKind::retiredReal, 12, -1},
    {"phrase_energies", VoiceSignalKind::retiredText, 37, -1},
}};

constexpr bool isLiveVoiceSignal(VoiceSignalKind kind)
{
    return kind != VoiceSignalKind::retiredReal && kind != VoiceSignalKind::retiredText;
}

namespace voice_signal_columns_detail {
constexpr std::size_t countIf(auto predicate)
{
    return std::size_t(std::count_if(kVoiceSignalColumns.begin(), kVoiceSignalColumns.end(), predicate));
}
constexpr bool live(const VoiceSignalColumn &c) { return isLiveVoiceSignal(c.kind); }
constexpr bool stored(const VoiceSignalColumn &c) { return c.snapshot >= 0; }

// Every rank in 0..N-1 exactly once, where N is the number of rows that have one.
constexpr bool ranksArePermutation(int VoiceSignalColumn::*rank, std::size_t n)
{
    for (std::size_t r = 0; r < n; ++r) {
        std::size_t hits = 0;
        for (const auto &c : kVoiceSignalColumns) hits += c.*rank == int(r) ? 1 : 0;
        if (hits != 1) return false;
    }
    return true;
}

constexpr bool liveRowsComeFirst()
{
    const std::size_t n = countIf(live);
    for (std::size_t i = 0; i < kVoiceSignalColumns.size(); ++i)
        if (isLiveVoiceSignal(kVoiceSignalColumns[i].kind) != (i < n)) return false;
    return true;
}

constexpr bool keysAreUnique()
{
    for (std::size_t i = 0; i < kVoiceSignalColumns.size(); ++i)
        for (std::size_t j = i + 1; j < kVoiceSignalColumns.size(); ++j)
            if (kVoiceSignalColumns[i].key == kVoiceSignalColumns[j].key) return false;
    return true;
}

static_assert(keysAreUnique(), "a voice_signals key is declared twice");
static_assert(liveRowsComeFirst(), "deprecated voice_signals columns go after the live ones");
static_assert(ranksArePermutation(&VoiceSignalColumn::column, kVoiceSignalColumns.size()),
              "CREATE positions must be 0..N-1, each once");
static_assert(ranksArePermutation(&VoiceSignalColumn::snapshot, countIf(stored)),
              "snapshot positions must be 0..N-1, each once");
static_assert(std::all_of(kVoiceSignalColumns.begin(), kVoiceSignalColumns.end(),
                          [](const VoiceSignalColumn &c) { return c.snapshot < 0 || c.kind == VoiceSignalKind::number ||
                                                                 c.kind == VoiceSignalKind::countInt; }),
              "only numeric columns can be snapshot features");

template <std::size_t N>
constexpr std::array<std::string_view, N> liveKeys()
{
    std::array<std::string_view, N> keys{};
    for (std::size_t i = 0; i < N; ++i) keys[i] = kVoiceSignalColumns[i].key;
    return keys;
}

template <std::size_t N>
constexpr std::array<std::string_view, N> snapshotKeys()
{
    std::array<std::string_view, N> keys{};
    for (const auto &c : kVoiceSignalColumns)
        if (c.snapshot >= 0) keys[std::size_t(c.snapshot)] = c.key;
    return keys;
}

template <std::size_t N>
constexpr std::array<VoiceSignalColumn, N> byCreatePosition()
{
    std::array<VoiceSignalColumn, N> rows{};
    for (const auto &c : kVoiceSignalColumns) rows[std::size_t(c.column)] = c;
    return rows;
}
} // namespace voice_signal_columns_detail

// The live keys (= column names) in field order, which is also the key order of `toMap`.
inline constexpr auto kVoiceSignalKeys =
    voice_signal_columns_detail::liveKeys<voice_signal_columns_detail::countIf(voice_signal_columns_detail::live)>();

// The stored feature keys, in snapshot order.
inline constexpr auto kStoredFeatureKeys = voice_signal_columns_detail::snapshotKeys<
    voice_signal_columns_detail::countIf(voice_signal_columns_detail::stored)>();

// Every column, live and deprecated, in the order of the CREATE statement.
inline constexpr auto kVoiceSignalColumnsInTableOrder =
    voice_signal_columns_detail::byCreatePosition<kVoiceSignalColumns.size()>();
