// SPDX-License-Identifier: MIT
#include "models/record_type_error.h"
#include "models/voice_signals.h"
#include "utils/text/time.h"
#include "support/json_printer.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Checks VoiceSignals in both directions between the record and its JSON map. The tests start from
// this small map, which holds the integers a record needs, and add, replace or remove keys before
// calling fromMap. One test writes a record with toMap, one sends a full map through both
// functions, and two cover loose values that are accepted and wrong kinds that throw.
Json givenMinimalMap()
{
    return Json{{"observation_id", 7}, {"duration_ms", 4000}, {"word_count", 0}, {"speech_ms", 3000}};
}

} // namespace

TEST(VoiceSignalsTest, ToMap_AnyRecord_Writes37KeysInOrderWithoutDeprecatedColumns)
{
    // GIVEN a record with a local extraction time
    VoiceSignals signals{.observationId = 7, .durationMs = 4000, .wordCount = 12, .speechMs = 3000};
    signals.rmsCv = 0.25;
    // The zone is 3600 seconds east of UTC, so 23:30 here must be written as 22:30 on the same
    // day.
    signals.extractedAt = QDateTime(QDate(2026, 3, 1), QTime(23, 30), QTimeZone(3600));

    // WHEN it is mapped
    const Json map = signals.toMap();

    // THEN the keys are the published list, integers stay integers, and the time is UTC text
    std::vector<std::string> keys;
    for (const auto &[key, value] : map.items()) keys.push_back(key);
    // Compares the keys as a sequence, so a missing, extra or moved key fails.
    EXPECT_EQ(keys, std::vector<std::string>(kVoiceSignalKeys.begin(), kVoiceSignalKeys.end()));
    // JSON treats 12 and 12.0 as equal numbers when compared, so the kind has to be checked by
    // itself.
    EXPECT_TRUE(map["word_count"].is_number_integer());
    EXPECT_TRUE(map["pause_count"].is_number_integer());
    // An unset optional is written as null and keeps its key.
    EXPECT_TRUE(map["hnr"].is_null());
    EXPECT_EQ(map["rms_cv"], 0.25);
    EXPECT_EQ(map["extracted_at"], "2026-03-01T22:30:00.000Z");
    // The comparison above would pass if the published list itself gained these two names, so they
    // are checked apart from it.
    EXPECT_FALSE(map.contains("f0_variability"));
    EXPECT_FALSE(map.contains("phrase_energies"));
}

TEST(VoiceSignalsTest, FromMap_ToMapResult_RoundTripsEveryField)
{
    // GIVEN a map with a distinct value in every optional number
    Json map = givenMinimalMap();
    // Set by hand before the loop, which fills absent keys with fractions such as 1.5, a value
    // that pause_count refuses.
    map["pause_count"] = 4;
    map["pause_ms_total"] = 900;
    double next = 0.5;
    // The values run 1.5, 2.5, 3.5 and so on. They are distinct, so two swapped fields would show,
    // and exact in binary, so equality is fair.
    for (const std::string_view key : kVoiceSignalKeys)
        if (!map.contains(std::string(key)) && key != "extracted_at") map[std::string(key)] = (next += 1.0);
    map["extracted_at"] = "2026-03-01T08:15:02.120Z";

    // WHEN it is read and written again
    const Json again = VoiceSignals::fromMap(map).toMap();

    // THEN nothing changed
    for (const std::string_view key : kVoiceSignalKeys) EXPECT_EQ(again[std::string(key)], map[std::string(key)]) << key;
}

TEST(VoiceSignalsTest, FromMap_LooseButValidValues_Normalised)
{
    // There is no fixture here, so the test pins the clock itself and must release it at the end,
    // or later tests would see this time.
    Clock::setNowForTest(QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()));
    Json map = givenMinimalMap();
    map["pause_count"] = nullptr;
    map["words_per_sec"] = 3;
    map["unknown_feature"] = "ignored";
    map["extracted_at"] = "not a time";

    const VoiceSignals signals = VoiceSignals::fromMap(map);

    EXPECT_EQ(signals.pauseCount, 0);
    EXPECT_EQ(signals.pauseMsTotal, 0);
    EXPECT_EQ(signals.wordsPerSec, 3.0);
    EXPECT_EQ(signals.extractedAt, Clock::now());
    Clock::setNowForTest(std::nullopt);
}

TEST(VoiceSignalsTest, FromMap_WrongKinds_Throw)
{
    const struct {
        const char *key;
        Json value;  // null here means: remove the key
    } cases[] = {
        {"observation_id", nullptr},
        {"duration_ms", 4000.0},
        {"word_count", "12"},
        {"speech_ms", nullptr},
        {"pause_count", 1.5},
        {"pause_ms_total", "0"},
        {"hnr", "12"},
        {"av_valence", true},
        {"extracted_at", 1700000000},
    };
    for (const auto &c : cases) {
        Json map = givenMinimalMap();
        // Erasing the key tests a missing column, while the other cases test a present one of the
        // wrong kind.
        if (c.value.is_null()) {
            map.erase(c.key);
        } else {
            map[c.key] = c.value;
        }
        EXPECT_THROW(VoiceSignals::fromMap(map), RecordTypeError) << c.key << " = " << c.value;
    }
}
