// SPDX-License-Identifier: MIT
#include "platform/update/update_facility_appcast.h"
#include "services/update/auto_update_service.h"
#include "support/json_printer.h"

#include "support/cloud_standin_fixture.h"
#include "support/hostile_http_cases.h"

#include <QDirIterator>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {
class AppcastFacilityTest : public CloudStandinTest
{
};

// Searches all levels and includes hidden files, so a stray dotfile would be noticed. Folders
// themselves are not listed.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
}
} // namespace

TEST(AppcastTest, Parse_TakesTheNewestVersionedItem)
{
    // 1.10 must beat 1.9, which a plain text comparison would get wrong. The two items also carry
    // their version differently, one as an element and one as an enclosure attribute.
    const QByteArray feed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel><title>Velsa</title>
  <item><title>Old</title><sparkle:version>1.9</sparkle:version></item>
  <item><title>New</title><enclosure url="https://x/Velsa-1.10.zip" sparkle:version="1.10"/></item>
  <item><title>Unversioned</title></item>
 </channel></rss>)";
    const auto latest = parseAppcast(feed);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->version, "1.10");
    EXPECT_EQ(latest->title, "New");
    // A well-formed feed without items gives an empty result, while the cut-off XML further down
    // throws, so callers can tell "no update" from a broken feed.
    EXPECT_FALSE(parseAppcast("<rss><channel/></rss>"));

    // A version of 10 000 characters is no version: skipped, and never logged whole.
    const QByteArray longVersion = QByteArray(R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)"
                                              "<item><sparkle:version>1.2</sparkle:version></item><item><sparkle:version>") +
                                   QByteArray(10000, '9') + "</sparkle:version></item></channel></rss>";
    // The log goes to stderr; capturing it shows that the skipped version is reported by its
    // length and not by its text.
    testing::internal::CaptureStderr();
    const auto sane = parseAppcast(longVersion);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(sane);
    EXPECT_EQ(sane->version, "1.2");
    EXPECT_NE(log.find("10000 characters"), std::string::npos) << log;
    EXPECT_LT(log.size(), 500u);
    EXPECT_THROW(parseAppcast("<rss><channel>"), std::runtime_error);

    // Parts compare as numbers, a missing part counts as zero (1.0 equals 1.0.0), and a letter
    // suffix decides between otherwise equal versions.
    const struct {
        const char *a, *b;
        int order;
    } versions[] = {{"1.10", "1.9", 1}, {"1.0", "1.0.0", 0}, {"0.1.0", "1.0.0", -1}, {"2.0b", "2.0a", 1}};
    for (const auto &v : versions) EXPECT_EQ(compareVersions(QString::fromLatin1(v.a), QString::fromLatin1(v.b)), v.order) << v.a << " " << v.b;
}

TEST_F(AppcastFacilityTest, CheckNow_ReadsTheStandinFeedAndWritesNothing)
{
    standin.setConfig({{"update_version", "2.3.0"}});
    AppcastUpdateFacility facility(QStringLiteral("0.1.0"));
    runTask(facility.setFeedUrl(QUrl(AutoUpdateService::feedUrl())));
    runTask(facility.setScheduledCheckInterval(AutoUpdateService::kIntervalSeconds));
    // 21600 seconds is six hours.
    EXPECT_EQ(facility.intervalSeconds(), 21600);

    const UpdateCheckResult result = runTask(facility.checkNow());
    ASSERT_TRUE(result.latest);
    EXPECT_EQ(result.latest->version, "2.3.0");
    EXPECT_TRUE(result.newer);
    EXPECT_EQ(requestsTo("/downloads/mac/appcast.xml").size(), 1u);

    // The background check is started, not awaited; it ends with the same finding.
    standin.setConfig({{"update_version", "0.1.0"}});
    runTask(facility.checkForUpdatesInBackground());
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("/downloads/mac/appcast.xml").size() == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return facility.lastResult() && !facility.lastResult()->newer; }));
    EXPECT_EQ(facility.lastResult()->latest->version, "0.1.0");

    // Only the feed was fetched: no download, and no file anywhere in the app's folders.
    const Json state = standin.state();
    for (const auto &entry : state["requests"]) EXPECT_EQ(entry["path"], "/downloads/mac/appcast.xml");
    EXPECT_TRUE(filesUnder(dirs.root()).isEmpty()) << filesUnder(dirs.root()).join(u' ').toStdString();

    standin.addFault({{"path", "/downloads/mac/appcast.xml"}, {"status", 503}});
    // A server error surfaces as an exception, not as a result without an update.
    EXPECT_ANY_THROW(runTask(facility.checkNow()));
}

// A feed that is huge, endless or drips fails the check within the facility's bounds.
TEST(AppcastTest, CheckNow_GivesUpAHostileFeed)
{
    for (const HostileCase &c : kHostileAnswers) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server(c.answer);
        // The small bounds make the facility give up soon, which keeps the test short.
        AppcastUpdateFacility facility(QStringLiteral("0.1.0"), kSmallBounds);
        runTask(facility.setFeedUrl(QUrl(QString::fromStdString(server.base()) + "/downloads/mac/appcast.xml")));
        // Caught by hand because the message is checked as well as the type; it has to name the
        // limit that was hit.
        try {
            runTask(facility.checkNow());
            ADD_FAILURE() << "no error";
        } catch (const HttpError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // A failed check leaves no result behind, and the connection is closed rather than left to
        // drain.
        EXPECT_FALSE(facility.lastResult());
        EXPECT_TRUE(pumpUntil([&] { return server.open() == 0; }));
    }
}
