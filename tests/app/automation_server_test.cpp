// SPDX-License-Identifier: MIT
// The automation socket's commands against a real frame, and the running app driven over it.
#include "app/automation_server.h"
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
Json ask(AutomationServer &server, const char *request)
{
    return runTask(server.answer(*parseJson(request)));
}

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
    AutomationServer server(h.dirs().root() + QStringLiteral("/auto.sock"), [&] { return h.window(); });

    const Json dump = ask(server, R"({"cmd": "dump"})");
    ASSERT_EQ(dump["ok"], true);
    ASSERT_TRUE(hasItem(dump, "Skip")) << dump.dump();
    for (const Json &item : dump["items"]) {
        for (const char *key : {"objectName", "text", "x", "y", "w", "h", "enabled"}) EXPECT_TRUE(item.contains(key)) << key;
    }

    EXPECT_EQ(ask(server, R"({"cmd": "click", "text": "Skip"})")["ok"], true);
    const Json waited = ask(server, R"({"cmd": "waitFor", "text": "Resets", "ms": 10000})");
    EXPECT_EQ(waited["ok"], true) << waited.dump();
    h.waitSettled();
    EXPECT_EQ(ask(server, R"({"cmd": "click", "objectName": "tabResets"})")["ok"], true);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return h.pageState()->property("currentTab").toString() == QStringLiteral("resets"); }));

    const QString png = h.dirs().root() + QStringLiteral("/shots/shell.png");
    const Json grab = runTask(server.answer(Json{{"cmd", "grab"}, {"file", png.toStdString()}}));
    EXPECT_EQ(grab["ok"], true) << grab.dump();
    EXPECT_EQ(QImage(png).size(), h.window()->size() * h.window()->devicePixelRatio());

    const struct { const char *request, *error; } failures[] = {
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
    ASSERT_TRUE(PageHarness::pumpUntil([&] {
        socket.connectToServer(socketPath);
        return socket.waitForConnected(100);
    }, 20000));
    EXPECT_EQ(QFileInfo(socketPath).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFileDevice::Permissions()) << "owner only";
    auto request = [&](const std::string &line) -> Json {
        socket.write(QByteArray::fromStdString(line) + '\n');
        socket.flush();
        EXPECT_TRUE(PageHarness::pumpUntil([&] { return socket.canReadLine() || socket.waitForReadyRead(20); }, 20000)) << line;
        return parseJson(socket.readLine().trimmed().toStdString()).value_or(Json());
    };

    EXPECT_EQ(request(R"({"cmd": "waitFor", "text": "Understand yourself · on-device", "ms": 15000})")["ok"], true);
    // A hostile line under the length cap: refused before parsing, and the app goes on.
    EXPECT_EQ(request(std::string(30000, '[') + std::string(30000, ']'))["error"], "nested deeper than 64 levels");
    const Json dump = request(R"({"cmd": "dump"})");
    for (const char *text : {"Velsa", "Notices what you don't.", "Understand yourself · on-device"})
        EXPECT_TRUE(hasItem(dump, text)) << text << " in " << dump.dump();
    const QString png = dirs.root() + QStringLiteral("/splash.png");
    EXPECT_EQ(request(Json{{"cmd", "grab"}, {"file", png.toStdString()}}.dump())["ok"], true);
    EXPECT_FALSE(QImage(png).isNull());
    EXPECT_EQ(request(R"({"cmd": "waitFor", "text": "Nice to meet you", "ms": 15000})")["ok"], true) << "fresh folders: onboarding follows";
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

    const Json pushed = runTask(server.answer(
        Json{{"cmd", "push"}, {"page", QUrl::fromLocalFile(fixture).toString().toStdString()}, {"props", {{"n", 7}}}}));
    EXPECT_EQ(pushed["ok"], true) << pushed.dump();
    EXPECT_TRUE(h.waitForText(QStringLiteral("n=7")));
    EXPECT_EQ(Navigator::instance().depth(), 2) << "on top of the current page";

    const Json unknown = ask(server, R"({"cmd": "push", "page": "NoSuchPage"})");
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_EQ(unknown["error"], "no page NoSuchPage");
}
