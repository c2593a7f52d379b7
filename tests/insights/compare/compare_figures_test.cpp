// SPDX-License-Identifier: MIT
// One comparison everywhere: three check-ins with stored features (08:00, 10:00 and 12:00 UTC),
// read at 13:00 the way the app reads them (the baseline cache warmed at start, then the Today
// list, its delta card and the compare page) and the way `velsa-cli insights compare` does.
#include "devtools/checkin_seed.h"
#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "data/repository_test_support.h"
#include "devtools/ui_inspector.h"
#include "insights/compare/compare_page_state.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "support/cli_process.h"
#include "support/page_harness.h"
#include "utils/text/time.h"
#include "support/json_printer.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
constexpr const char *kNow = "2026-03-10T13:00:00Z";

using Rows = std::vector<std::pair<std::string, std::string>>; // title, "17%"

Rows pageRows(const ComparePageState &state)
{
    Rows out;
    for (const QVariant &row : state.rows())
        out.emplace_back(row.toMap().value("title").toString().toStdString(), row.toMap().value("text").toString().toStdString());
    return out;
}

// What a screen reader hears: each control's or element's name, each text's text.
QStringList heard(PageHarness &h)
{
    QStringList out;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window())) out << (a.name.isEmpty() ? a.item.text : a.name);
    return out;
}

Rows cliRows(const TempAppDirs &dirs, QStringList pair = {})
{
    const CliRun run = runVelsaCli(QStringList{"insights", "compare", "--now", kNow} + pair, dirs);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto json = parseJson(run.out.toStdString());
    Rows out;
    if (!json || !json->contains("rows")) return out;
    for (const Json &row : (*json)["rows"]) out.emplace_back(row["title"].get<std::string>(), row["text"].get<std::string>());
    return out;
}

class CompareFiguresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OwnerProfileService::resetForTest();
        Clock::setNowForTest(parseUtc(QString::fromLatin1(kNow)));
        BaselineCacheService::instance().forget();
    }
    void TearDown() override
    {
        BaselineCacheService::instance().forget();
        runTask(AppDatabase::instance().closeAndDelete());
        OwnerProfileService::resetForTest();
        Clock::setNowForTest(std::nullopt);
    }
    std::vector<std::int64_t> seedFixture(const PageHarness &h)
    {
        QFile file(QStringLiteral(VELSA_TEST_FIXTURES_DIR "/insights/compare_three_checkins.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        return runTask(seedCheckIns(parseJson(std::string_view(text.constData(), size_t(text.size()))).value(), h.dirs().root()));
    }
    static ComparePageState *compareState(PageHarness &h) { return qobject_cast<ComparePageState *>(h.pageState()); }

    ScopedTimeZone tz{"UTC"};
};

TEST_F(CompareFiguresTest, ThreeCheckIns_TodayTheComparePageAndTheCommandLineShowTheSameFigures)
{
    PageHarness h;
    const std::vector<std::int64_t> ids = seedFixture(h);
    ASSERT_EQ(ids.size(), 3u);
    // As at the app's start: the warm-up takes the first bundle from the cache.
    runTask(BaselineCacheService::instance().get());

    // 12:00 is one standard deviation above the three check-ins' mean, 10:00 on it.
    const Rows lastTwo{{"Energy", "17%"}, {"Stress", "17%"}, {"Fatigue", "17%"}, {"Vocal Strain", "17%"}, {"Confidence", "0%"}, {"Speech Clarity", "0%"}, {"Breathing", "0%"}};
    ASSERT_TRUE(h.load(QStringLiteral("TodayPage")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Energy  17%")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Stress  17%")));

    // Heard with their direction, which the eye reads from the arrow.
    EXPECT_TRUE(heard(h).contains(QStringLiteral("Energy, up 17"))) << heard(h).join(u'|').toStdString();
    EXPECT_TRUE(heard(h).contains(QStringLiteral("Stress, up 17")));

    ASSERT_TRUE(h.click(QStringLiteral("Compare check-ins")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return compareState(h) && compareState(h)->loaded(); }));
    ASSERT_TRUE(h.waitSettled());
    EXPECT_EQ(compareState(h)->beforeTime(), QStringLiteral("10:00 AM"));
    EXPECT_EQ(compareState(h)->afterTime(), QStringLiteral("12:00 PM"));
    EXPECT_EQ(pageRows(*compareState(h)), lastTwo);
    // Each row is heard as one line; its title and figure are not read apart.
    const QStringList rows = heard(h);
    for (const char *row : {"Energy, up 17", "Vocal Strain, up 17", "Confidence, no change", "Breathing, no change"})
        EXPECT_TRUE(rows.contains(QString::fromUtf8(row))) << row << " in " << rows.join(u'|').toStdString();
    EXPECT_FALSE(rows.contains(QStringLiteral("17%")));
    EXPECT_FALSE(rows.contains(QStringLiteral("Energy")));
    EXPECT_EQ(cliRows(h.dirs()), lastTwo);

    // 8:00 as Before: one standard deviation below the mean, so two apart.
    const Rows fromEight{{"Energy", "33%"}, {"Stress", "33%"}, {"Fatigue", "33%"}, {"Vocal Strain", "33%"}, {"Confidence", "0%"}, {"Speech Clarity", "0%"}, {"Breathing", "0%"}};
    ASSERT_TRUE(h.click(QStringLiteral("beforeCard")));
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    ASSERT_TRUE(h.click(QStringLiteral("pickerTile1"))); // the list: 10:00, 8:00
    ASSERT_TRUE(PageHarness::pumpUntil([&] {
        return compareState(h)->beforeTime() == QStringLiteral("8:00 AM") && !compareState(h)->loading();
    }));
    EXPECT_EQ(pageRows(*compareState(h)), fromEight);
    EXPECT_EQ(cliRows(h.dirs(), {"--after", QString::number(ids[2]), "--before", QString::number(ids[0])}), fromEight);
}
} // namespace
