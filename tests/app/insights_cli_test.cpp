// SPDX-License-Identifier: MIT
// End to end on one history written by velsa-cli seed: what velsa-cli insights computes agrees
// with what the dashboard page shows (its texts as the screenshot command reads them off the
// item tree).
#include "data/repository_test_support.h"
#include "support/earlier_today.h"
#include "support/json_printer.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cmath>

namespace {
// Seeds 28 made-up check-ins through the command line tool, asks the same tool for its computed
// figures and for a shot of the page, and looks for the figures among the page's texts. Every call
// is a process of its own, so the seeded data reaches the later ones through storage and the
// seeding has to come first. The expected texts are built here from the unrounded figures, so the
// page's rounding is checked too.
const QString kCli = QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");

class InsightsEndToEnd : public RepositoryTest
{
protected:
    // Waits up to a minute for the tool, then parses its whole standard output as one document.
    // Failed checks do not stop the test here: unreadable output comes back as a null Json.
    Json cli(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(kCli, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const auto json = parseJson(p.readAllStandardOutput().toStdString());
        EXPECT_TRUE(json) << args.join(u' ').toStdString();
        return json.value_or(Json());
    }
};

TEST_F(InsightsEndToEnd, CliFiguresMatchThePageTexts)
{
    // 14 days, two check-ins a day; stress climbs in the last week. Written by velsa-cli seed.
    Json checkins = Json::array();
    // Stress runs from 45 to 53 in the older week and from 62 to 70 in days 6 to 0, while
    // confidence stays within 55 to 61 throughout.
    for (int day = 13; day >= 0; --day)
        for (int k = 0; k < 2; ++k) {
            Json frames = Json::array();
            for (int f = 0; f < 5; ++f)
                frames.push_back({{"t", f * 10000},
                                  {"m", {{"stress", (day < 7 ? 62 : 45) + (f * 7 + day * 3 + k) % 9}, {"confidence", 55 + (f * 5 + day) % 7}, {"breathing", 50 + f}}}});
            checkins.push_back({{"reported_at", formatUtc(earlierToday(3600 * (1 + 5 * k), day)).toStdString()},
                                {"frames", std::move(frames)}});
        }
    const QString seedFile = dirs.root() + QStringLiteral("/seed.json");
    {
        // The inner scope closes the file, which flushes it before the seeding process reads it.
        QFile file(seedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(Json{{"checkins", checkins}}.dump()));
    }
    cli({QStringLiteral("seed"), seedFile});

    const Json source = cli({QStringLiteral("insights"), QStringLiteral("source")});
    const Json verdicts = cli({QStringLiteral("insights"), QStringLiteral("triage")});
    const Json recovery = cli({QStringLiteral("insights"), QStringLiteral("recovery"), QStringLiteral("30")});
    const Json shot = cli({QStringLiteral("insights-shot"), dirs.root() + QStringLiteral("/page.png")});
    std::vector<std::string> texts;
    for (const Json &t : shot["texts"]) texts.push_back(t.get<std::string>());
    auto shows = [&](const std::string &text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };

    EXPECT_EQ(source["sessionCount"], 28);
    EXPECT_TRUE(shows("28 check-ins in the last 90 days. Last one today."));
    int offCount = 0;
    std::string offLabel;
    for (const Json &v : verdicts) {
        // The label kept is the last one found; it is used only when the count is one.
        if (v["level"] == 2) {
            ++offCount;
            offLabel = v["label"];
        }
        if (v["key"] == "stress" || v["key"] == "confidence") {
            EXPECT_TRUE(shows(std::to_string(std::llround(v["recentMean"].get<double>())))) << v.dump();
            const double diff = v["diff"];
            // The difference is rounded on its own, not taken from the rounded means: 61.6 against
            // 48.4 gives 13.2 and the text "+13 vs usual 48", though 62 less 48 is 14. A negative
            // one carries the sign U+2212, not a hyphen.
            const std::string line = (diff >= 0 ? "+" : "\u2212") + std::to_string(std::llround(std::fabs(diff))) +
                                     " vs usual " + std::to_string(std::llround(v["priorMean"].get<double>()));
            EXPECT_TRUE(shows(line)) << line;
        }
    }
    // Stops here when no marker is off, as the title below has wording only for one or more.
    ASSERT_GE(offCount, 1);
    EXPECT_TRUE(shows(offCount == 1 ? offLabel + " is off your usual" : std::to_string(offCount) + " markers are off your usual"));
    if (recovery["episodes"].get<int>() > 0) {
        const Json &built = recovery["built"];
        for (const Json &b : built["buckets"]) EXPECT_TRUE(shows(std::to_string(b["pct"].get<int>()) + "%")) << b.dump();
    }
}
} // namespace
