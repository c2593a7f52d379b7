// SPDX-License-Identifier: MIT
// The desktop notifier and notify-fire against velsa_fake_notifyd on a private session bus.
#include "platform/notifications/notifier_freedesktop.h"

#include "platform/notifications/notifier_fake.h"
#include "services/notifications/reminder_policy.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_test_support.h"
#include "support/test_env.h"
#include "utils/text/json.h"
#include "support/daily_reminder_scheduler_peer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {
// Tests the notifier over a real D-Bus connection: the fixture starts a private bus and a fake
// notification server as child processes, then drives a FreedesktopNotifier against them. Results
// are read from the server's JSON lines, from the responses given to the notifier's callback, and
// from posted() and the scheduler. These arrive independently as events are processed, so tests
// wait with pumpUntil; this constant is the longest such wait in milliseconds, not a fixed delay.
// One test uses a bus that cannot be reached, and the last runs velsa-cli as a separate process.
constexpr int kCeilingMs = 10'000;

// SetUp brings up the bus, the server and the connection, but not the notifier. Tests create that
// with givenNotifier(), which leaves room to restart the server with other options first.
class FreedesktopNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) VELSA_SKIP_WITHOUT_INSTALL("dbus-daemon is missing (scripts/setup.sh installs it)");
        // --nofork keeps the daemon a direct child, so kill() in TearDown reaches it.
        // --print-address makes it write the address it chose to stdout, where the next lines pick
        // it up.
        _daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(pumpUntil([&] { return _daemon.canReadLine(); }, kCeilingMs)) << "no bus address";
        address = QString::fromUtf8(_daemon.readLine()).trimmed();
        env = QProcessEnvironment::systemEnvironment();
        // Only the child processes get the address through the environment; the test itself
        // connects by passing it explicitly.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        startServer();
        // Qt keeps connections by name for the whole process, and a name already in use returns
        // the existing connection. Counting up gives each test a fresh one: velsa-test-1,
        // velsa-test-2 and so on.
        static int connections = 0;
        _connectionName = QStringLiteral("velsa-test-%1").arg(++connections);
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, _connectionName));
        ASSERT_TRUE(bus->isConnected());
    }

    void TearDown() override
    {
        // The notifier and the handle go before disconnectFromBus, because Qt closes a connection
        // only once its last reference is dropped.
        notifier.reset();
        bus.reset();
        // The name is still empty when SetUp ended before connecting, for example because
        // dbus-daemon was not found.
        if (!_connectionName.isEmpty()) QDBusConnection::disconnectFromBus(_connectionName);
        stopServer();
        _daemon.kill();
        _daemon.waitForFinished();
    }

    // Clears the old log, so counts start afresh after a restart, then waits for the ready line so
    // that no test calls a server that is still starting. That line stays in the log as its first
    // entry.
    void startServer(const QStringList &args = {})
    {
        _log.clear();
        _server.setProcessEnvironment(env);
        _server.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa_fake_notifyd"), args);
        ASSERT_TRUE(pumpUntil([&] { return !log().empty(); }, kCeilingMs)) << "fake server did not start";
        ASSERT_EQ(log().front(), (Json{{"ready", true}}));
    }
    // May run twice, once in a test and again in TearDown; killing a process that has already
    // ended does nothing.
    void stopServer()
    {
        _server.kill();
        _server.waitForFinished();
    }

    // The notifier takes its time from `wall`, so a test can make a reminder due by changing that
    // field. The registered category matches the one in intervention(), which is what gives those
    // requests their two buttons. The fixture owns the notifier, and a second call would
    // invalidate the reference returned earlier.
    FreedesktopNotifier &givenNotifier()
    {
        notifier = std::make_unique<FreedesktopNotifier>(*bus, [this] { return wall; });
        runTask(notifier->initialize({{QStringLiteral("velsa_intervention"),
                                       {{QStringLiteral("start_reset"), QStringLiteral("Start reset")},
                                        {QStringLiteral("view_call"), QStringLiteral("View call")}}}},
                                     [this](const NotificationResponse &r) { responses.push_back(r); }));
        return *notifier;
    }

    // Every JSON line the fake server printed so far.
    const std::vector<Json> &log()
    {
        // A line still being written stays in the process buffer until its newline arrives. Output
        // that does not parse as JSON is dropped.
        while (_server.canReadLine()) {
            if (auto line = parseJson(_server.readLine().trimmed().toStdString())) _log.push_back(*line);
        }
        return _log;
    }
    std::vector<Json> calls(const char *method)
    {
        std::vector<Json> out;
        for (const Json &line : log()) {
            // Lines without a "call" key, such as the ready line, yield an empty string and are
            // passed over.
            if (line.value("call", "") == method) out.push_back(line);
        }
        return out;
    }
    // The server's log lines of `method` once there are `count` of them (the log comes by pipe,
    // after the bus reply).
    std::vector<Json> waitCalls(const char *method, size_t count)
    {
        // A timeout records a failure but still returns what there is, so callers assert the size
        // before indexing. Waiting for at least `count` also lets that assertion notice an extra
        // call.
        EXPECT_TRUE(pumpUntil([&] { return calls(method).size() >= count; }, kCeilingMs)) << method;
        return calls(method);
    }
    // Sends to the fake's own control interface, which sits under the same bus name as the
    // notification service. No reply is awaited, so the caller must wait for the effect.
    void control(const char *method, QVariantList args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                              QStringLiteral("/org/velsa/FakeNotifyd"),
                                                              QStringLiteral("org.velsa.FakeNotifyd"), QString::fromLatin1(method));
        message.setArguments(args);
        bus->send(message);
    }
    // Asks the server to report an action, then a marker action on `markerId`, and waits until
    // the marker arrives: whatever came before it has arrived too.
    void invokeThenMarker(uint serverId, const QString &action, uint markerId)
    {
        // The marker travels the same route behind the first action, so no sleep is needed to show
        // that an action was ignored: a mapped action adds two responses, an ignored one just the
        // marker. `markerId` must belong to a notification that is still posted, or the marker
        // would be ignored too and the wait would time out. Comparing with `before` keeps an
        // earlier marker from ending the wait.
        const size_t before = responses.size();
        // The ids are wrapped as uint so that they go out as unsigned D-Bus integers.
        control("InvokeAction", {QVariant::fromValue(serverId), action});
        control("InvokeAction", {QVariant::fromValue(markerId), QStringLiteral("marker")});
        ASSERT_TRUE(pumpUntil([&] {
            return responses.size() > before && responses.back().actionId == QStringLiteral("marker");
        },
                              kCeilingMs));
    }
    // The fixed id 3345 is what makes a second show() a replacement rather than a new
    // notification.
    static NotificationRequest intervention(const QString &payload = QStringLiteral(R"({"type":"intervention"})"))
    {
        return {3345, QStringLiteral("Take a moment"), QStringLiteral("Breathe."), payload, QStringLiteral("velsa_intervention")};
    }
    // Has no category, so it carries just the default action.
    static NotificationRequest reminder()
    {
        return {1001, QStringLiteral("Good morning"), QStringLiteral("Hello"), QStringLiteral(R"({"type":"daily_anchor"})"), std::nullopt};
    }

    QString address;
    QProcessEnvironment env;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::vector<NotificationResponse> responses;
    QDateTime wall = localAt("2026-01-10T08:00");

private:
    QProcess _daemon;
    QProcess _server;
    std::vector<Json> _log;
    QString _connectionName;
};
} // namespace

TEST_F(FreedesktopNotifierTest, Show_SendsTheNotifyCallAndReplacesItsOwnId)
{
    FreedesktopNotifier &n = givenNotifier();
    runTask(n.show(intervention()));
    runTask(n.show(intervention()));
    runTask(n.show(reminder()));
    // The second call reuses id 3345 and must name the server's id from the first; the third has a
    // different id and starts again from 0.
    const auto notify = waitCalls("Notify", 3);
    ASSERT_EQ(notify.size(), 3u);
    Json first = notify[0];
    // The server picks this id, so it is read from the log and put into the expected object; the
    // other fields are compared literally.
    const uint serverId = first["id"];
    EXPECT_EQ(first, (Json{{"call", "Notify"}, {"app_name", "Velsa"}, {"replaces_id", 0}, {"app_icon", ""}, {"summary", "Take a moment"}, {"body", "Breathe."}, {"actions", {"default", "", "start_reset", "Start reset", "view_call", "View call"}}, {"hints", {{"suppress-sound", true}}}, {"expire_timeout", -1}, {"id", serverId}}));
    EXPECT_EQ(notify[1]["replaces_id"], serverId);
    EXPECT_EQ(notify[2]["replaces_id"], 0);
    EXPECT_EQ(notify[2]["actions"], (Json{"default", ""}));
    // Still the first id after two shows, because the replacement kept it.
    EXPECT_EQ(n.posted(3345)->serverId, serverId);
    EXPECT_NE(n.posted(1001)->serverId, serverId);
}

TEST_F(FreedesktopNotifierTest, Actions_MapToOurIdsAndClosedOnesAreForgotten)
{
    FreedesktopNotifier &n = givenNotifier();
    const QString payload = QStringLiteral(R"({"type":"intervention","observation_id":2345,"reset_exercise_id":"sigh"})");
    runTask(n.show(intervention(payload)));
    runTask(n.show(reminder()));
    const uint interventionId = n.posted(3345)->serverId;
    const uint reminderId = n.posted(1001)->serverId;

    struct Case {
        const char *key;
        // A tap on the notification itself arrives as the key "default" and is reported without an
        // action id.
        std::optional<QString> actionId;
    };
    const Case cases[] = {{"start_reset", QStringLiteral("start_reset")}, {"view_call", QStringLiteral("view_call")}, {"default", std::nullopt}};
    for (const Case &c : cases) {
        responses.clear();
        invokeThenMarker(interventionId, QString::fromLatin1(c.key), reminderId);
        // One response for the action and one for the marker; a duplicate delivery would make
        // three.
        ASSERT_EQ(responses.size(), 2u) << c.key;
        EXPECT_EQ(responses[0].actionId, c.actionId) << c.key;
        EXPECT_EQ(responses[0].payload, payload);
        EXPECT_EQ(responses[1].payload, QStringLiteral(R"({"type":"daily_anchor"})"));
    }

    // Another application's notification, then one the server has closed: both ignored.
    responses.clear();
    // An id this notifier never received from the server, so just the marker comes through.
    invokeThenMarker(interventionId + 100, QStringLiteral("default"), reminderId);
    EXPECT_EQ(responses.size(), 1u);
    control("CloseAs", {QVariant::fromValue(interventionId), QVariant::fromValue(2u)});
    // The action below must not be sent until the close has been handled, or the id would still be
    // known and the action accepted.
    ASSERT_TRUE(pumpUntil([&] { return !n.posted(3345); }, kCeilingMs));
    responses.clear();
    invokeThenMarker(interventionId, QStringLiteral("start_reset"), reminderId);
    EXPECT_EQ(responses.size(), 1u);
    runTask(n.show(intervention()));
    // The forgotten server id is not offered for replacement. This is the third Notify, after the
    // two at the start of the test.
    EXPECT_EQ(waitCalls("Notify", 3).back()["replaces_id"], 0);
}

TEST_F(FreedesktopNotifierTest, CancelClosesAndDailyRepeatShowsWhenDue)
{
    FreedesktopNotifier &n = givenNotifier();
    runTask(n.scheduleDaily(reminder(), localAt("2026-01-10T09:00")));
    EXPECT_TRUE(calls("Notify").empty());
    // One second past due. The check is run by hand instead of waiting for the scheduler's timer.
    wall = localAt("2026-01-10T09:00:01");
    n.scheduler().check();
    // The log line comes by pipe and the server id by bus reply, in either order, and the lines
    // below need both.
    ASSERT_TRUE(pumpUntil([&] { return calls("Notify").size() == 1 && n.posted(1001); }, kCeilingMs));
    EXPECT_EQ(calls("Notify")[0]["summary"], "Good morning");
    EXPECT_EQ(localIso(*DailyReminderSchedulerTestPeer::nextDue(n.scheduler(), 1001)), localIso(localAt("2026-01-11T09:00")));

    const uint serverId = n.posted(1001)->serverId;
    // One cancel does two things: it closes the notification on screen and removes the daily
    // repeat.
    runTask(n.cancel(1001));
    const auto closed = waitCalls("CloseNotification", 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["id"], serverId);
    EXPECT_FALSE(DailyReminderSchedulerTestPeer::nextDue(n.scheduler(), 1001));
    EXPECT_FALSE(n.posted(1001));
}

TEST_F(FreedesktopNotifierTest, ServerWithoutActions_GetsNoActions)
{
    // The restart comes before givenNotifier(), so the notifier is initialized against the server
    // that offers no actions.
    stopServer();
    startServer({QStringLiteral("--no-actions")});
    FreedesktopNotifier &n = givenNotifier();
    runTask(n.show(intervention()));
    const auto notify = waitCalls("Notify", 1);
    ASSERT_EQ(notify.size(), 1u);
    // Even the default pair is left out, not just the category's buttons.
    EXPECT_EQ(notify[0]["actions"], Json::array());
}

TEST_F(FreedesktopNotifierTest, Permission_TrueWithAServerNoneWithoutAServerOrBus)
{
    FreedesktopNotifier &n = givenNotifier();
    EXPECT_EQ(runTask(n.permission()), true);
    EXPECT_TRUE(runTask(n.requestPermission()));
    stopServer();
    // The same notifier gave true a moment ago, so the answer follows the server's presence and is
    // not remembered. permission() can say "unknown" with nullopt, while requestPermission() has
    // just a bool and returns false.
    EXPECT_EQ(runTask(n.permission()), std::nullopt);
    EXPECT_FALSE(runTask(n.requestPermission()));
}

TEST(FreedesktopNotifierNoBus, PermissionIsNoneAndReschedulingDoesNothing)
{
    TempAppDirs dirs;
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/velsa-bus"),
                                                               QStringLiteral("velsa-no-bus"));
    ASSERT_FALSE(none.isConnected());
    // Shared with the service; the test keeps its own pointer to look into the scheduler
    // afterwards.
    auto notifier = std::make_shared<FreedesktopNotifier>(none);
    NotificationService service(notifier, [](const QString &, Json, AnalyticsTier) {});
    EXPECT_EQ(runTask(service.hasPermission()), std::nullopt);
    EXPECT_FALSE(runTask(service.requestPermission()));
    // Firing without a bus is an error the caller sees, whereas rescheduling below finishes
    // quietly and leaves no entry for either reminder.
    EXPECT_THROW(runTask(service.fireIntervention(QStringLiteral("x"), 1, std::nullopt)), std::runtime_error);

    NotificationStore store(dirs.appSupport() + QStringLiteral("/notifications_state.json"));
    ReminderPolicy policy(HealthItemsRepository(), service, store);
    runTask(policy.rescheduleReminders());
    EXPECT_FALSE(DailyReminderSchedulerTestPeer::nextDue(notifier->scheduler(), 1001));
    EXPECT_FALSE(DailyReminderSchedulerTestPeer::nextDue(notifier->scheduler(), 1002));
    QDBusConnection::disconnectFromBus(QStringLiteral("velsa-no-bus"));
}

TEST_F(FreedesktopNotifierTest, NotifyFireCommand_PostsAndReportsTheTap)
{
    struct Case {
        const char *action;
        bool startReset;
    };
    const Case cases[] = {{"start_reset", true}, {"default", false}, {"view_call", false}};
    TempAppDirs dirs;
    for (const Case &c : cases) {
        // All cases share one server and its log, so each waits for one more Notify than it found
        // at its start.
        const size_t notifiesBefore = calls("Notify").size();
        QProcess cli;
        // Starts from the fixture's environment, which carries the private bus address, and adds a
        // temporary support folder.
        QProcessEnvironment cliEnv = env;
        cliEnv.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        cli.setProcessEnvironment(cliEnv);
        cli.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"),
                  {QStringLiteral("notify-fire"), QStringLiteral("--observation-id"), QStringLiteral("2345"),
                   QStringLiteral("--exercise"), QStringLiteral("sigh"), QStringLiteral("--body"),
                   QStringLiteral("Try a physiological sigh"), QStringLiteral("--wait-tap"), QStringLiteral("20")});
        // The command prints once the server's reply has arrived; only then is the id known to it.
        QByteArray stdoutText;
        ASSERT_TRUE(pumpUntil([&] {
            // Each read empties the process buffer, so the pieces are joined until the first JSON
            // object is complete.
            stdoutText += cli.readAllStandardOutput();
            return stdoutText.contains("\"payload\"") && stdoutText.endsWith("}\n");
        },
                              kCeilingMs))
            << c.action;
        ASSERT_TRUE(pumpUntil([&] { return calls("Notify").size() > notifiesBefore; }, kCeilingMs));
        const uint serverId = calls("Notify").back()["id"];
        control("InvokeAction", {QVariant::fromValue(serverId), QString::fromLatin1(c.action)});
        // The command exits by itself once it has seen the tap.
        ASSERT_TRUE(pumpUntil([&] { return cli.state() == QProcess::NotRunning; }, kCeilingMs)) << c.action;
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

        // Whatever was printed after the tap is still unread and is added to the first part. The
        // text then holds two JSON values in a row, and each >> stops at the end of one.
        std::istringstream out((stdoutText + cli.readAllStandardOutput()).toStdString());
        Json posted, tapped;
        out >> posted >> tapped;
        EXPECT_EQ(posted, (Json{{"id", 3345},
                                {"server_id", serverId},
                                {"title", "Take a moment before what\u2019s next"},
                                {"actions", {"default", "", "start_reset", "Start reset", "view_call", "View call"}},
                                {"hints", {{"suppress-sound", true}}},
                                {"payload", R"({"type":"intervention","observation_id":2345,"reset_exercise_id":"sigh"})"}}));
        // Only start_reset sets the flag; view_call counts as a plain opening, like default. The
        // analytics event is the same for all three.
        EXPECT_EQ(tapped, (Json{{"tap", {{"observation_id", 2345}, {"start_reset", c.startReset}, {"reset_exercise_id", "sigh"}}},
                                {"event", {{"event", "notification_opened"}, {"tier", "engagement"}, {"props", {{"type", "intervention"}}}}}}))
            << c.action;
    }
}
