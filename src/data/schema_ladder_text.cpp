// SPDX-License-Identifier: MIT
#include "data/schema_ladder_text.h"

#include <QHash>
#include <QRegularExpression>
#include <cstdint>

namespace LegacyText {

// Reduces free-text lab names, doses and record fields to canonical strings, so that spellings
// differing in case or spacing come out equal. Lab names are matched by exact key: lookupLabTest
// expects text in the form _labKey produces and does no normalising itself. Its table is built on
// the first lookup or count and only read after that. Doses have their own rules in normalizeDose,
// while dedupHash passes each part through simpleNormalize before hashing, so a change to that
// function also changes the hashes.
QString simpleNormalize(const QString &text)
{
    return text.toLower().simplified();
}

// Lowers the case first, then filters one UTF-16 unit at a time, so both halves of a surrogate
// pair are dropped. Punctuation vanishes without leaving a space: "T4, Free" becomes "t4 free",
// which is a key of the table.
QString _labKey(const QString &text)
{
    const QString lower = text.toLower();
    QString kept;
    kept.reserve(lower.size());
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        const bool asciiWord = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        // White space of every kind passes here, tabs included; simplified() turns it into plain
        // single spaces afterwards.
        if (asciiWord || c.isSpace()) kept.append(c);
    }
    // Collapsing has to follow the filter, because a dropped character can leave two spaces side
    // by side: "T3 - Free" is "t3  free" at this point and "t3 free" after it.
    return kept.simplified();
}

namespace {

// One test with its aliases. The name is itself listed among the keys, since only the keys are
// searched.
struct LabGroup {
    const char *name;
    const char *loinc;
    std::initializer_list<const char *> keys;
};

// Flattens the groups into one hash entry per alias, each carrying the group's name and code. The
// function-local static is initialised once, even when several threads make the first call
// together.
const QHash<QString, LabTestInfo> &labTable()
{
    static const QHash<QString, LabTestInfo> table = [] {
        // Keys must be written as _labKey would return them: lower-case ASCII letters, digits, "_"
        // and single spaces. A key with a hyphen or a capital could not be reached by a normalised
        // name.
        const LabGroup groups[] = {
            {"glucose", "2345-7", {"glucose", "blood glucose", "fasting glucose", "plasma glucose", "serum glucose", "blood sugar"}},
            {"creatinine", "2160-0", {"creatinine", "serum creatinine", "creat"}},
            {"bun", "3094-0", {"bun", "blood urea nitrogen", "urea nitrogen"}},
            {"sodium", "2951-2", {"sodium", "serum sodium"}},
            {"potassium", "2823-3", {"potassium", "serum potassium"}},
            {"chloride", "2075-0", {"chloride", "serum chloride"}},
            {"co2", "2028-9", {"co2", "carbon dioxide", "bicarbonate", "total co2", "co2 total"}},
            {"calcium", "17861-6", {"calcium", "serum calcium", "total calcium"}},
            {"total protein", "2885-2", {"total protein", "protein total"}},
            {"albumin", "1751-7", {"albumin", "serum albumin"}},
            {"total bilirubin", "1975-2", {"total bilirubin", "bilirubin total", "bilirubin"}},
            {"direct bilirubin", "1968-7", {"direct bilirubin", "bilirubin direct", "conjugated bilirubin"}},
            {"alt", "1742-6", {"alt", "alanine aminotransferase", "alanine transaminase", "sgpt"}},
            {"ast", "1920-8", {"ast", "aspartate aminotransferase", "aspartate transaminase", "sgot"}},
            {"alkaline phosphatase", "6768-6", {"alkaline phosphatase", "alp", "alk phos"}},
            {"cholesterol", "2093-3", {"cholesterol", "total cholesterol", "cholesterol total"}},
            {"triglycerides", "2571-8", {"triglycerides", "triglyceride", "trig", "trigs"}},
            {"hdl cholesterol", "2085-9", {"hdl cholesterol", "cholesterol hdl", "hdl", "hdl c", "high density lipoprotein"}},
            {"ldl cholesterol", "13457-7", {"ldl cholesterol", "cholesterol ldl", "ldl", "ldl c", "low density lipoprotein", "calculated ldl"}},
            {"tsh", "3016-3", {"tsh", "thyroid stimulating hormone", "thyrotropin"}},
            {"free t4", "3024-7", {"free t4", "ft4", "t4 free", "thyroxine free"}},
            {"free t3", "3051-0", {"free t3", "ft3", "t3 free", "triiodothyronine free"}},
            {"hemoglobin a1c", "4548-4", {"hemoglobin a1c", "hba1c", "hgba1c", "hb a1c", "a1c", "a1c hemoglobin", "glycated hemoglobin", "glycohemoglobin"}},
            {"hemoglobin", "718-7", {"hemoglobin", "hgb"}},
            {"hematocrit", "4544-3", {"hematocrit", "hct"}},
            {"wbc", "6690-2", {"wbc", "white blood cell count", "white blood cells", "leukocytes"}},
            {"rbc", "789-8", {"rbc", "red blood cell count", "red blood cells", "erythrocytes"}},
            {"platelets", "777-3", {"platelets", "plt", "platelet count", "thrombocytes"}},
            {"mcv", "787-2", {"mcv", "mean corpuscular volume"}},
            {"mch", "785-6", {"mch", "mean corpuscular hemoglobin"}},
            {"mchc", "786-4", {"mchc", "mean corpuscular hemoglobin concentration"}},
            {"egfr", "33914-3", {"egfr", "estimated gfr", "glomerular filtration rate", "gfr"}},
            {"magnesium", "2601-3", {"magnesium", "serum magnesium"}},
            {"phosphorus", "2777-1", {"phosphorus", "phosphate", "inorganic phosphorus"}},
            {"uric acid", "3084-1", {"uric acid"}},
            {"psa", "10334-1", {"psa", "prostate specific antigen", "total psa"}},
            {"ferritin", "2276-4", {"ferritin", "serum ferritin"}},
            {"iron", "2498-4", {"iron", "serum iron"}},
            {"vitamin d", "14635-7", {"vitamin d", "25 oh vitamin d", "25 hydroxyvitamin d", "25ohd"}},
            {"vitamin b12", "2132-9", {"vitamin b12", "b12", "cobalamin"}},
            {"folate", "2284-8", {"folate", "folic acid"}},
            {"inr", "6301-6", {"inr", "international normalized ratio"}},
            {"pt", "5902-2", {"pt", "prothrombin time"}},
        };
        QHash<QString, LabTestInfo> map;
        for (const LabGroup &group : groups) {
            for (const char *key : group.keys) {
                // Inserting an existing key replaces its value, so an alias repeated in two groups
                // would belong to the later one.
                map.insert(QString::fromLatin1(key),
                           LabTestInfo{QString::fromLatin1(group.name), QString::fromLatin1(group.loinc)});
            }
        }
        return map;
    }();
    return table;
}

} // namespace

// Exact match only, with no partial or fuzzy search: "hb a1c" finds "hemoglobin a1c" with 4548-4,
// while "Hb A1c" finds nothing until it has been through _labKey.
std::optional<LabTestInfo> lookupLabTest(const QString &key)
{
    const auto &table = labTable();
    const auto it = table.constFind(key);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

// Counts distinct aliases rather than tests, and builds the table if no lookup has done so yet.
int labTestKeyCount()
{
    return int(labTable().size());
}

QString normalizeDose(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QString();
    // Matches ASCII letters in lower case only, so the text must be lowered before the
    // replacement. A unit starting with another character keeps its space, as in "5 µg".
    static const QRegularExpression digitSpaceUnit(QStringLiteral("([0-9])\\s+([a-z])"));
    static const QRegularExpression spacedSlash(QStringLiteral("\\s*/\\s*"));
    QString dose = trimmed.toLower();
    // Puts back the captured digit and letter without the space between them: "10 mg daily"
    // becomes "10mg daily". Spaces between words are left as they are.
    dose.replace(digitSpaceUnit, QStringLiteral("\\1\\2"));
    dose.replace(spacedSlash, QStringLiteral("/"));
    return dose;
}

QString dedupHash(const QStringList &parts)
{
    QStringList normalized;
    normalized.reserve(parts.size());
    for (const QString &part : parts) normalized.append(simpleNormalize(part));
    // The separator keeps part boundaries in the hash: {"ab", "c"} and {"a", "bc"} join to
    // different texts. It also counts towards the joined length, which is 4 for both.
    const QString joined = normalized.join(QChar(u'\0'));
    std::uint64_t h = 5381;
    // The mask keeps h within 31 bits, so the multiplication cannot overflow 64 bits. For "a",
    // 5381 * 33 = 177573, and XOR with 97 gives 177604, hence "1_1_177604". An empty list never
    // enters the loop and gives "0_0_5381".
    for (const QChar c : joined) h = ((h * 33) ^ c.unicode()) & 0x7FFFFFFFu;
    return QStringLiteral("%1_%2_%3").arg(parts.size()).arg(joined.size()).arg(h);
}

} // namespace LegacyText
