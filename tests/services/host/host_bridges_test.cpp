// SPDX-License-Identifier: MIT
#include "services/host/desktop_session_bridge.h"
#include "services/host/mic_menu_bridge.h"

#include "support/fake_audio_capture.h"
#include "services/voice/audio_recording_service.h"
#include "support/test_env.h"
#include "utils/text/time.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// A scripted host on one channel: records what the system sends.
struct ScriptedHost {
    HostChannel &channel;
    std::vector<std::pair<QString, Json>> received;
    int token;
    explicit ScriptedHost(HostChannel &c) : channel(c)
    {
        // The callback captures this, so the host must stay at one address while attached and has
        // to detach before it dies, as the destructor does.
        token = channel.attachHost([this](const QString &m, const Json &a) { received.emplace_back(m, a); });
    }
    ~ScriptedHost() { channel.detachHost(token); }
    // Picks out the arguments of one method in the order they were sent. The order between
    // different methods is not visible through it.
    std::vector<Json> args(const char *method) const
    {
        std::vector<Json> out;
        for (const auto &[m, a] : received)
            if (m == QLatin1String(method)) out.push_back(a);
        return out;
    }
};

struct SessionBridgeFixture : ::testing::Test {
    // Attached when the fixture is built, before SetUp installs the bridge, so nothing the bridge
    // sends later is missed.
    ScriptedHost host{HostChannel::session()};
    void SetUp() override
    {
        DesktopSessionBridge::install();
    }
    // Sets the clock to an offset from a fixed base, which makes the spacing between two calls
    // exact to the millisecond.
    void at(std::int64_t ms) { Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + ms)); }
};

// Runs a call and turns a HostChannelError into "code: message". Other exceptions pass through,
// and a call that succeeds gives "no error", so an expected failure that does not happen shows up
// as a mismatch.
QString errorMessage(HostChannel &channel, const char *method, Json args = nullptr)
{
    try {
        runTask(channel.call(QString::fromLatin1(method), std::move(args)));
    } catch (const HostChannelError &e) {
        return e.code + QStringLiteral(": ") + e.message;
    }
    return QStringLiteral("no error");
}
} // namespace

TEST_F(SessionBridgeFixture, Call_StartStopState_FireSignalsThenReply)
{
    EXPECT_EQ(runTask(HostChannel::session().call(QStringLiteral("state"), nullptr)), (Json{{"recording", false}}));
    int starts = 0, stops = 0;
    // The slots capture local counters by reference, so both must be disconnected before the test
    // returns. The checks in between are EXPECTs, which let it run on to that point.
    const int a = DesktopSessionBridge::startRequested().connect([&] { ++starts; });
    const int b = DesktopSessionBridge::stopRequested().connect([&] { ++stops; });
    EXPECT_EQ(runTask(HostChannel::session().call(QStringLiteral("start"), nullptr)), Json(nullptr));
    EXPECT_EQ(runTask(HostChannel::session().call(QStringLiteral("stop"), nullptr)), Json(nullptr));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    // start and stop only fire signals and reply null. The state the host reads is what the app
    // reports here.
    DesktopSessionBridge::reportRecording(true);
    EXPECT_EQ(runTask(HostChannel::session().call(QStringLiteral("state"), nullptr)), (Json{{"recording", true}}));
    DesktopSessionBridge::startRequested().disconnect(a);
    DesktopSessionBridge::stopRequested().disconnect(b);
}

TEST_F(SessionBridgeFixture, Call_UnknownMethod_NotImplementedWithPrefix)
{
    EXPECT_EQ(errorMessage(HostChannel::session(), "ping"), QStringLiteral("notImplemented: DesktopSessionBridge: ping"));
    // The fixture installs only the session bridge, so the microphone channel needs its own before
    // it can answer.
    MicMenuBridge::install();
    EXPECT_EQ(errorMessage(HostChannel::mic(), "ping"), QStringLiteral("notImplemented: MicMenuBridge: ping"));
}

TEST_F(SessionBridgeFixture, ReportRecordingAndOutOfRange_Changes_SentOnlyOnChangeWhileRecording)
{
    DesktopSessionBridge::setWindowMode(false);
    DesktopSessionBridge::setWindowMode(false);
    DesktopSessionBridge::reportOutOfRange(true);  // not recording: neither sent nor kept
    DesktopSessionBridge::reportRecording(true);
    DesktopSessionBridge::reportRecording(true);
    // Sent as a change, which shows that the early report before recording was not remembered. The
    // repeat after it is dropped.
    DesktopSessionBridge::reportOutOfRange(true);
    DesktopSessionBridge::reportOutOfRange(true);
    DesktopSessionBridge::reportOutOfRange(false);
    DesktopSessionBridge::reportOutOfRange(true);
    DesktopSessionBridge::reportRecording(false);  // resets out-of-range silently
    DesktopSessionBridge::reportRecording(true);
    // The silent reset already made this false, so there is nothing to send. The true that follows
    // is a change again and gives the fourth entry.
    DesktopSessionBridge::reportOutOfRange(false);
    DesktopSessionBridge::reportOutOfRange(true);
    DesktopSessionBridge::setWindowMode(true);
    // Window mode is sent on each call, even when it repeats, unlike the two states below.
    EXPECT_EQ(host.args("windowMode"), (std::vector<Json>{"compact", "compact", "full"}));
    EXPECT_EQ(host.args("recordingState"), (std::vector<Json>{true, false, true}));
    EXPECT_EQ(host.args("outOfRange"), (std::vector<Json>{true, false, true, true}));
}

TEST_F(SessionBridgeFixture, ReportLevel_Spacing_AtLeast120MsApartAndClamped)
{
    DesktopSessionBridge::reportLevel(0.5);  // not recording
    DesktopSessionBridge::reportRecording(true);
    // 1.7 is clamped to 1 and sent at 0 ms. The pushes at 50 and 119 are dropped and do not
    // restart the wait, so 120 is just far enough from 0 and sends -0.2 as 0. 250 is 130 ms after
    // that.
    const std::pair<std::int64_t, double> pushes[] = {{0, 1.7}, {50, 0.3}, {119, 0.3}, {120, -0.2}, {250, 0.4}};
    for (const auto &[ms, level] : pushes) {
        at(ms);
        DesktopSessionBridge::reportLevel(level);
    }
    EXPECT_EQ(host.args("level"), (std::vector<Json>{1.0, 0.0, 0.4}));
}

namespace {
struct MicBridgeFixture : ::testing::Test {
    TempAppDirs dirs;
    // Shared with every capture the factory makes, so a test can change the devices or make
    // listing fail after the bridge is installed.
    std::shared_ptr<FakeAudioCapture::Script> script = std::make_shared<FakeAudioCapture::Script>();
    void SetUp() override
    {
        AudioRecordingService::setDefaultCaptureFactory([s = script] { return std::make_unique<FakeAudioCapture>(s); });
        MicMenuBridge::install();
    }
    void TearDown() override
    {
        // The factory is global to the service, so it is removed here to keep this script out of
        // later tests.
        AudioRecordingService::setDefaultCaptureFactory(nullptr);
    }
    Json call(const char *method, Json args = nullptr)
    {
        return runTask(HostChannel::mic().call(QString::fromLatin1(method), std::move(args)));
    }
};
} // namespace

TEST_F(MicBridgeFixture, List_DevicesAndChoice_InFacilityOrder)
{
    EXPECT_EQ(call("list"), (Json{{"devices", Json::array()}, {"selected", nullptr}}));
    // B is listed before A on purpose: the reply must keep the capture's order and not sort by id
    // or label.
    script->devices = {{QStringLiteral("b"), QStringLiteral("Mic B")}, {QStringLiteral("a"), QStringLiteral("Mic A")}};
    EXPECT_EQ(call("set", "a"), Json(nullptr));
    EXPECT_EQ(call("list"), (Json{{"devices", Json::array({Json{{"id", "b"}, {"label", "Mic B"}}, Json{{"id", "a"}, {"label", "Mic A"}}})},
                                  {"selected", "a"}}));
    script->listingFails = true;
    // A failed listing reaches the caller as an exception, so it cannot be mistaken for a machine
    // without microphones.
    EXPECT_THROW(call("list"), std::runtime_error);
}

TEST_F(MicBridgeFixture, Set_EmptyNullListedOrWrongType_StoresClearsOrRefuses)
{
    script->devices = {{QStringLiteral("a"), QStringLiteral("Mic A")}};
    const QString file = dirs.appSupport() + QStringLiteral("/mic_input.json");
    // An empty id, null and an id that is not among the devices all clear the choice. A valid
    // choice is stored first each time, so the missing file proves a removal.
    for (const Json &clearing : {Json(""), Json(nullptr), Json("gone")}) {
        call("set", "a");
        ASSERT_TRUE(QFile::exists(file));
        call("set", clearing);
        EXPECT_FALSE(QFile::exists(file)) << clearing.dump();
    }
    call("set", "a");
    for (const Json &wrong : {Json(3), Json(true), Json::array({"a"}), Json{{"id", "a"}}}) {
        // Only the code before the first colon is compared, which leaves the wording of the
        // message free.
        EXPECT_EQ(errorMessage(HostChannel::mic(), "set", wrong).section(u':', 0, 0), QStringLiteral("invalidArgument"));
    }
    // The refused calls must leave the earlier choice of "a" in place, with its label.
    const auto selected = runTask(AudioRecordingService::selectedInputDevice());
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(*selected, (MicDevice{QStringLiteral("a"), QStringLiteral("Mic A")}));
}
