// SPDX-License-Identifier: MIT
// The automation socket's commands against a real frame, and the running app driven over it.
#include "devtools/automation_server.h"
#include "support/blank_page_fixture.h"
#include "support/page_harness.h"
#include "support/test_env.h"
#include "ui/navigator.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <gtest/gtest.h>

namespace {
// Exercises the automation commands at two levels: by calling AutomationServer::answer directly on
// a page loaded in a PageHarness window, and over a local socket to a started app. Requests and
// replies are JSON objects; a reply carries "ok" and, on failure, an "error" text that the tests
// compare word for word. Effects are mostly observed through "dump", whose item list hasItem
// searches. Clicks, pushes and scrolls change the page that later requests see, so the order of
// requests within a test matters.
Json ask(AutomationServer &server, const char *request)
{
    // The parse result is dereferenced unchecked, so `request` must be valid JSON.
    return runTask(server.answer(*parseJson(request)));
}

// Matches the whole text, not a part of it: "Row 2" is not found in an item "Row 25".
bool hasItem(const Json &dump, const std::string &text)
{
    for (const Json &item : dump["items"]) {
        if (item["text"] == text) return true;
    }
    return false;
}
} // namespace

TEST(AutomationServer, Commands_DumpClickWaitForGrab_AndErrors)
{
    PageHarness h;
    ASSERT_TRUE(h.load(writeBlankPage(h.dirs().root())));
    // The window is handed over as a function, so the server asks for it when needed. The requests
    // below go straight to answer(); no client connects to this path.
    AutomationServer server(h.dirs().root() + QStringLiteral("/auto.sock"), [&] { return h.window(); });

    const Json dump = ask(server, R"({"cmd": "dump"})");
    ASSERT_EQ(dump["ok"], true);
    ASSERT_TRUE(hasItem(dump, "Skip")) << dump.dump();
    for (const Json &item : dump["items"]) {
        // Each dumped item must carry all ten keys, even where a value is empty, so that clients
        // need not test for missing ones.
        for (const char *key : {"objectName", "text", "x", "y", "w", "h", "enabled", "role", "name", "focused"}) EXPECT_TRUE(item.contains(key)) << key;
    }

    EXPECT_EQ(ask(server, R"({"cmd": "click", "text": "Skip"})")["ok"], true);
    // The click's reply does not promise that the next page is up. Waiting for its text and then
    // for the page to settle keeps the click on tabResets from coming too early.
    const Json waited = ask(server, R"({"cmd": "waitFor", "text": "Resets", "ms": 10000})");
    EXPECT_EQ(waited["ok"], true) << waited.dump();
    h.waitSettled();
    EXPECT_EQ(ask(server, R"({"cmd": "click", "objectName": "tabResets"})")["ok"], true);
    // "ok" covers the click alone; the tab change is confirmed from the page state, with events
    // pumped until it shows.
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return h.pageState()->property("currentTab").toString() == QStringLiteral("resets"); }));

    // A control as a screen reader reads it: role, name, the chosen tab and focus.
    h.find(QStringLiteral("tabResets"))->forceActiveFocus(Qt::TabFocusReason);
    // A new dump, taken after the focus change: the first one is a snapshot and would not show it.
    const Json controls = ask(server, R"({"cmd": "dump"})");
    const auto tab = std::find_if(controls["items"].begin(), controls["items"].end(), [](const Json &i) { return i["objectName"] == "tabResets"; });
    ASSERT_NE(tab, controls["items"].end()) << controls.dump();
    EXPECT_EQ((*tab)["role"], "Button");
    EXPECT_EQ((*tab)["checked"], true);
    EXPECT_EQ((*tab)["name"], "Resets");
    // The tab's label arrives under "name" while "text" stays empty, which is why the click above
    // addresses it by objectName.
    EXPECT_EQ((*tab)["text"], "");
    EXPECT_EQ((*tab)["control"], true);
    EXPECT_EQ((*tab)["focused"], true);

    // The shots folder is not created here, so a successful grab shows that missing folders are
    // made on the way.
    const QString png = h.dirs().root() + QStringLiteral("/shots/shell.png");
    const Json grab = runTask(server.answer(Json{{"cmd", "grab"}, {"file", png.toStdString()}}));
    EXPECT_EQ(grab["ok"], true) << grab.dump();
    // The picture is in device pixels: a 420 by 760 window at a ratio of 2 would give 840 by 1520.
    EXPECT_EQ(QImage(png).size(), h.window()->size() * h.window()->devicePixelRatio());

    // Each request is valid JSON that fails for one reason. The same server answers them in turn,
    // so one failure must not disturb the next; the 50 ms limit keeps the timeout case short.
    const struct {
        const char *request, *error;
    } failures[] = {
        {R"({"cmd": "click", "text": "Nowhere"})", "no visible item Nowhere"},
        {R"({"cmd": "click"})", "click needs \"objectName\" or \"text\""},
        {R"({"cmd": "waitFor", "text": "Nowhere", "ms": 50})", "timed out waiting for \"Nowhere\""},
        {R"({"cmd": "grab"})", "grab needs \"file\""},
        {R"({"cmd": "fly"})", "unknown cmd fly"},
        {R"({"nothing": 1})", "missing \"cmd\""},
    };
    for (const auto &f : failures) {
        const Json reply = ask(server, f.request);
        EXPECT_EQ(reply["ok"], false) << f.request;
        EXPECT_EQ(reply["error"], f.error) << f.request;
    }
}

TEST(AutomationSocket, RunningApp_SplashTextsDumpedGrabWritesPngQuitExits)
{
    TempAppDirs dirs;
    QDir().mkpath(dirs.root());
    const QString socketPath = dirs.root() + QStringLiteral("/auto.sock");
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    env.insert(QStringLiteral("VELSA_AUTOMATION"), socketPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(VELSA_BINARY_DIR "/src/velsa"), {});
    ASSERT_TRUE(app.waitForStarted());

    QLocalSocket socket;
    // The socket appears only once the app has come far enough to listen, so connecting is
    // retried, up to 100 ms a try, for 20 s.
    ASSERT_TRUE(PageHarness::pumpUntil([&] {
        socket.connectToServer(socketPath);
        return socket.waitForConnected(100);
    },
                                       20000));
    // Masks out the read and write bits of group and others and expects none left. Execute bits
    // are not looked at.
    EXPECT_EQ(QFileInfo(socketPath).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFileDevice::Permissions())
        << "owner only";
    // One line out, one line back. Replies are matched to requests by order alone, so a call must
    // finish before the next is made.
    auto request = [&](const std::string &line) -> Json {
        socket.write(QByteArray::fromStdString(line) + '\n');
        socket.flush();
        // The buffer is checked first: if the reply has already arrived, waiting for more data
        // would only run out its 20 ms.
        EXPECT_TRUE(PageHarness::pumpUntil([&] { return socket.canReadLine() || socket.waitForReadyRead(20); }, 20000)) << line;
        // An empty or unreadable reply becomes a null value, so the caller's expectation fails
        // instead of an empty result being dereferenced.
        return parseJson(socket.readLine().trimmed().toStdString()).value_or(Json());
    };

    EXPECT_EQ(request(R"({"cmd": "waitFor", "text": "Understand yourself · on-device", "ms": 15000})")["ok"], true);
    // A hostile line under the length cap: refused before parsing, and the app goes on.
    EXPECT_EQ(request(std::string(30000, '[') + std::string(30000, ']'))["error"], "nested deeper than 64 levels");
    // Must come while the splash is still up; its texts give way to the onboarding awaited further
    // down.
    const Json dump = request(R"({"cmd": "dump"})");
    for (const char *text : {"Velsa", "Notices what you don't.", "Understand yourself · on-device"})
        EXPECT_TRUE(hasItem(dump, text)) << text << " in " << dump.dump();
    const QString png = dirs.root() + QStringLiteral("/splash.png");
    EXPECT_EQ(request(Json{{"cmd", "grab"}, {"file", png.toStdString()}}.dump())["ok"], true);
    EXPECT_FALSE(QImage(png).isNull());
    EXPECT_EQ(request(R"({"cmd": "waitFor", "text": "Nice to meet you", "ms": 15000})")["ok"], true) << "fresh folders: onboarding follows";
    // The reply to "quit" arrives before the process ends, so a client can tell an accepted quit
    // from a lost connection.
    EXPECT_EQ(request(R"({"cmd": "quit"})")["ok"], true);
    EXPECT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(AutomationServer, ClickOnADisabledItem_IsRefused)
{
    PageHarness h;
    const QString path = h.dirs().root() + QStringLiteral("/Off.qml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The page counts its clicks, so the test can tell a refused click from one that was delivered
    // and merely reported as failed.
    f.write("import QtQuick\nimport QtQuick.Controls\nimport Velsa\n"
            "Page { property int clicks: 0\n VelsaButton { text: \"Off\"; enabled: false; onClicked: clicks++ } }\n");
    f.close();
    ASSERT_TRUE(h.load(QUrl::fromLocalFile(path).toString()));
    AutomationServer server(h.dirs().root() + QStringLiteral("/auto.sock"), [&] { return h.window(); });
    const Json reply = ask(server, R"({"cmd": "click", "text": "Off"})");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "item Off is disabled");
    EXPECT_EQ(h.page()->property("clicks").toInt(), 0);
}

TEST(AutomationServer, Push_OpensThePageWithItsProperties_UnknownPageFails)
{
    PageHarness h;
    ASSERT_TRUE(h.load(writeBlankPage(h.dirs().root())));
    const QString fixture = h.dirs().root() + QStringLiteral("/PushedPage.qml");
    QFile file(fixture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport QtQuick.Controls\nPage { property int n: 0\n Text { text: \"n=\" + n } }\n");
    file.close();
    AutomationServer server(h.dirs().root() + QStringLiteral("/auto.sock"), [&] { return h.window(); });

    // The page's own default would show "n=0", so the text "n=7" proves that the property arrived.
    // The page is given as a file URL because it exists only in the test's folder.
    const Json pushed = runTask(server.answer(
        Json{{"cmd", "push"}, {"page", QUrl::fromLocalFile(fixture).toString().toStdString()}, {"props", {{"n", 7}}}}));
    EXPECT_EQ(pushed["ok"], true) << pushed.dump();
    EXPECT_TRUE(h.waitForText(QStringLiteral("n=7")));
    EXPECT_EQ(Navigator::instance().depth(), 2) << "on top of the current page";

    const Json unknown = ask(server, R"({"cmd": "push", "page": "NoSuchPage"})");
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_EQ(unknown["error"], "no page NoSuchPage");
}

TEST(AutomationServer, Scroll_ToYOrByADelta_ClampedToTheContent_ListsAndErrors)
{
    // The height matters: both lists take it from the page, and the numbers below follow from a
    // 760-pixel view.
    PageHarness h(420, 760);
    const QString path = h.dirs().root() + QStringLiteral("/Tall.qml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 2000-px column and a list of 200 rows of four heights, side by side in a 760-px window.
    f.write("import QtQuick\nimport QtQuick.Controls\n"
            "Page {\n"
            " Flickable { objectName: \"tall\"; width: 200; height: parent.height; contentHeight: column.height; clip: true\n"
            "  Column { id: column; Repeater { model: 40; Text { text: \"Row \" + index; height: 50 } } } }\n"
            " ListView { objectName: \"list\"; x: 210; width: 200; height: parent.height; model: 200; clip: true\n"
            "  delegate: Text { text: \"Item \" + index; height: 40 + (index % 4) * 20 } }\n"
            " Text { objectName: \"plain\"; x: 210; text: \"Not a list\" } }\n");
    f.close();
    ASSERT_TRUE(h.load(QUrl::fromLocalFile(path).toString()));
    AutomationServer server(h.dirs().root() + QStringLiteral("/auto.sock"), [&] { return h.window(); });
    // Asks for a new dump at each call, since a scroll makes the previous one stale.
    auto dumped = [&](const std::string &text) { return hasItem(ask(server, R"({"cmd": "dump"})"), text); };
    // At y 0 the view covers rows 0 to 15. Row 39 starts at 1950, so its absence shows that a dump
    // leaves out what is scrolled out of sight.
    ASSERT_TRUE(dumped("Row 0"));
    ASSERT_FALSE(dumped("Row 39"));

    // 40 rows of 50 make 2000, and 2000 - 760 gives a maxY of 1240. At y 1000 the view ends at
    // 1760: row 25, at 1250, is inside and row 0 is not.
    Json reply = ask(server, R"({"cmd": "scroll", "objectName": "tall", "y": 1000})");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["y"], 1000.0);
    EXPECT_EQ(reply["maxY"], 1240.0);
    EXPECT_EQ(reply["contentHeight"], 2000.0);
    EXPECT_EQ(reply["viewHeight"], 760.0);
    EXPECT_EQ(reply["atEnd"], false);
    EXPECT_TRUE(dumped("Row 25"));
    EXPECT_FALSE(dumped("Row 0"));

    // 1000 + 500 would be 1500, which is past 1240. The step back from there, 1240 - 5000, stops
    // at 0.
    reply = ask(server, R"({"cmd": "scroll", "objectName": "tall", "by": 500})");
    EXPECT_EQ(reply["y"], 1240.0) << "clamped to the end";
    EXPECT_EQ(reply["atEnd"], true);
    EXPECT_TRUE(dumped("Row 39"));
    EXPECT_EQ(ask(server, R"({"cmd": "scroll", "objectName": "tall", "by": -5000})")["y"], 0.0);
    EXPECT_TRUE(dumped("Row 0"));

    // A list makes its rows as they come into view; its end is found past its first estimate.
    reply = ask(server, R"({"cmd": "scroll", "objectName": "list", "y": 1000000})");
    EXPECT_EQ(reply["atEnd"], true) << reply.dump();
    EXPECT_EQ(reply["y"], reply["maxY"]);
    EXPECT_TRUE(dumped("Item 199"));
    // The whole reply is compared, so position, height and end must all be unchanged by a step
    // past the end.
    EXPECT_EQ(ask(server, R"({"cmd": "scroll", "objectName": "list", "by": 1})"), reply) << "already at its end";
    EXPECT_FALSE(dumped("Item 0"));

    // Giving neither number, both, or one that is not a number draws the same message.
    const struct {
        const char *request, *error;
    } failures[] = {
        {R"({"cmd": "scroll", "y": 10})", "scroll needs \"objectName\""},
        {R"({"cmd": "scroll", "objectName": "nowhere", "y": 10})", "no visible item nowhere"},
        {R"({"cmd": "scroll", "objectName": "plain", "y": 10})", "item plain is not a Flickable"},
        {R"({"cmd": "scroll", "objectName": "tall"})", "scroll needs a number \"y\" or \"by\", not both"},
        {R"({"cmd": "scroll", "objectName": "tall", "y": "top"})", "scroll needs a number \"y\" or \"by\", not both"},
        {R"({"cmd": "scroll", "objectName": "tall", "y": 1, "by": 1})", "scroll needs a number \"y\" or \"by\", not both"},
    };
    for (const auto &c : failures) {
        const Json failed = ask(server, c.request);
        EXPECT_EQ(failed["ok"], false) << c.request;
        EXPECT_EQ(failed["error"], c.error) << c.request;
    }
}
