// SPDX-License-Identifier: MIT
#include "data/schema_ladder_text.h"

#include <gtest/gtest.h>

using namespace LegacyText;

// Pins the exact output of the text helpers that produce dedup hashes, normalised doses and lab
// test keys. Each table pairs an input with its literal result, including odd ones, because a
// changed result would no longer match values made with the earlier form. The lab cases run in two
// steps: a name is first reduced to a key, and the key is then looked up exactly.
TEST(SchemaLadderText, DedupHash_KnownParts_GivesPublishedHashes)
{
    const struct
    {
        QStringList parts;
        // Number of parts, length of the joined text, then the hash. It starts at 5381 and for
        // each character multiplies by 33 and XORs the character in: one NUL gives 5381 * 33 =
        // 177573, and no text leaves 5381.
        const char *hash;
    } cases[] = {
        {{QStringLiteral("abc")}, "1_3_193409669"},
        {{QString(), QString()}, "2_1_177573"},           // the joined text is the one NUL
        {{QStringLiteral("  ABC \t")}, "1_3_193409669"},  // parts are simple-normalised first
        {{}, "0_0_5381"},
    };
    for (const auto &c : cases) EXPECT_EQ(dedupHash(c.parts), QLatin1String(c.hash)) << c.parts.join(u'|').toStdString();
}

TEST(SchemaLadderText, DedupHash_LongText_StaysWithin31Bits)
{
    const QString hash = dedupHash({QString(200, u'z'), QStringLiteral("é")});
    const qint64 h = hash.section(u'_', 2).toLongLong();
    // 200 letters, one separator and one accented letter make 202, so length counts characters,
    // not UTF-8 bytes.
    EXPECT_TRUE(hash.startsWith(QStringLiteral("2_202_")));
    EXPECT_GE(h, 0);
    EXPECT_LE(h, 0x7FFFFFFF);
}

TEST(SchemaLadderText, NormalizeDose_Table_MatchesLegacyForm)
{
    const struct
    {
        const char *dose;
        // Lower-cased, with outer spaces and those around a slash removed. A space goes when a
        // digit precedes it and a letter follows, even where that word is no unit, as in "2daily".
        const char *normalized;
    } cases[] = {
        {"5 MG / 10 mL", "5mg/10ml"},
        {"   ", ""},
        {"", ""},
        {"  10   Units  ", "10units"},
        {"1 2 tabs", "1 2tabs"}, // only a digit directly before the unit joins it
        {"0.5 mg/kg", "0.5mg/kg"},
        {"take 2 daily", "take 2daily"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(normalizeDose(QString::fromUtf8(c.dose)), QString::fromUtf8(c.normalized)) << c.dose;
    }
}

TEST(SchemaLadderText, LabKey_Names_MapToTableOrNot)
{
    const struct
    {
        const char *test;
        // Hyphens are deleted, not turned into spaces, so "Serum-Sodium" becomes one word and
        // misses the entry that "Serum Sodium" finds.
        const char *key;
        const char *name; // nullptr: not in the table
        const char *loinc;
    } cases[] = {
        {"Serum Sodium", "serum sodium", "sodium", "2951-2"},
        {"Serum-Sodium", "serumsodium", nullptr, nullptr},
        {"  HbA1c ", "hba1c", "hemoglobin a1c", "4548-4"},
        {"LDL  C", "ldl c", "ldl cholesterol", "13457-7"},
        {"25-OH Vitamin D", "25oh vitamin d", nullptr, nullptr},
        {"25 OH Vitamin D", "25 oh vitamin d", "vitamin d", "14635-7"},
        {"Glucosé", "glucos", nullptr, nullptr}, // accented letters are dropped
        {"PT", "pt", "pt", "5902-2"},
    };
    for (const auto &c : cases) {
        const QString key = _labKey(QString::fromUtf8(c.test));
        EXPECT_EQ(key, QString::fromUtf8(c.key)) << c.test;
        const auto info = lookupLabTest(key);
        // Stops the test on a mismatch, before a name that is null could be compared.
        ASSERT_EQ(info.has_value(), c.name != nullptr) << c.test;
        if (info) {
            EXPECT_EQ(info->name, QLatin1String(c.name));
            EXPECT_EQ(info->loinc, QLatin1String(c.loinc));
        }
    }
}

TEST(SchemaLadderText, LabTable_AllKeys_Present)
{
    // Catches an entry lost or added by accident, which the few names above would not show.
    EXPECT_EQ(labTestKeyCount(), 136);
}

TEST(SchemaLadderText, SimpleNormalize_MixedWhiteSpace_CollapsedAndLowered)
{
    // Tabs and line breaks count as white space, and a mixed run becomes one space.
    EXPECT_EQ(simpleNormalize(QStringLiteral("  Blood\t\n Glucose  ")), QStringLiteral("blood glucose"));
}
