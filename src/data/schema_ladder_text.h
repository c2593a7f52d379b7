// SPDX-License-Identifier: MIT
// Text normalisation of the earlier medical-records design, kept only for the upgrade steps that
// backfill its tables (lab names, doses, dedup hashes). Nothing outside the ladder uses these.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace LegacyText {

// Normalised test name and LOINC code of a known lab test.
struct LabTestInfo {
    QString name;
    QString loinc;
};

// Lower-case, every run of white space to one space, trimmed.
QString simpleNormalize(const QString &text);

// Lower-case, drop every character but ASCII letters, digits, "_" and white space (accented
// letters go too), collapse white space, trim. "Serum-Sodium" → "serumsodium".
QString _labKey(const QString &text);

// The legacy lab-name table (136 keys in 43 groups); none when the key is not in it.
std::optional<LabTestInfo> lookupLabTest(const QString &key);
int labTestKeyCount();

// "5 MG / 10 mL" → "5mg/10ml": trimmed, lower-case, no space between a digit and the unit that
// follows it, bare slashes. Blank text gives the empty text.
QString normalizeDose(const QString &text);

// "<part count>_<joined length>_<djb2-xor hash>" over the simple-normalised parts joined with
// NUL, computed on UTF-16 code units: {"abc"} → "1_3_193409669", {"", ""} → "2_1_177573".
QString dedupHash(const QStringList &parts);

} // namespace LegacyText
