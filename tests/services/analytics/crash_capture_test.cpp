// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/analytics/crash_capture.h"
#include "services/auth/auth_service.h"
#include "services/checkin/checkin_recorder.h"
#include "data/store_error.h"
#include "utils/async/async.h"
#include "utils/diagnostics/framework_errors.h"
#include "support/json_printer.h"
#include "support/scoped_home.h"

#include "support/cloud_standin_fixture.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

struct CustomFault {
    int code;
};

class CrashCaptureTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        QDir().mkpath(dirs.appSupport());
        AuthService::configure();
    }
    void TearDown() override
    {
        runTask(AnalyticsService::instance().settled());
        CloudStandinTest::TearDown();
    }

    // Reads what the server received, not what is queued, so flush before calling.
    Json crashEvents() const
    {
        Json found = Json::array();
        const Json state = standin.state();
        for (const auto &event : state["events"])
            if (event["event"] == "app_crash") found.push_back(event);
        return found;
    }
};

QCoro::Task<> failingTask(std::string message)
{
    throw std::runtime_error(message);
    // Never reached, but it makes the function a coroutine. Without it the throw would hit the
    // caller directly, and spawn() would get no task that fails.
    co_return;
}

} // namespace

TEST(CrashCaptureTextTest, Trim_CutsAtCodeUnitsAndAddsAnEllipsis)
{
    // The ellipsis comes on top of the limit: 250 units cut at 200 give 201, while a text of
    // exactly 200 stays whole.
    const struct {
        int length, max, expected;
    } cases[] = {{250, 200, 201}, {200, 200, 200}, {300, 240, 241}, {10, 80, 10}};
    for (const auto &c : cases) {
        const QString text(c.length, u'a');
        const QString cut = CrashCapture::_trim(text, c.max);
        EXPECT_EQ(cut.size(), c.expected) << c.length;
        if (c.expected > c.max) EXPECT_EQ(cut.back(), QChar(0x2026));
    }
    // A surrogate pair at the cut is split by code units, as the rule says.
    EXPECT_EQ(CrashCapture::_trim(QStringLiteral("ab😀"), 3).size(), 4);
}

TEST(CrashCaptureTextTest, ScrubStack_EightNonBlankRedactedLines)
{
    const ScopedHome home(QStringLiteral("/home/ann"));
    QStringList lines;
    // Each round adds one frame and two blank lines, 60 lines in all. Blanks have to go before the
    // cut to eight: the first eight raw lines hold only frames 0, 1 and 2.
    for (int i = 0; i < 20; ++i) lines << QStringLiteral("  frame %1 /Users/bob/app/x.cpp:/Users/bob/y  ").arg(i) << QString() << QStringLiteral("   ");
    const QStringList frames = CrashCapture::_scrubStack(lines.join(u'\n'));
    ASSERT_EQ(frames.size(), 8);
    EXPECT_EQ(frames[0], QStringLiteral("frame 0 /Users/<redacted>/app/x.cpp:/Users/<redacted>/y"));
    EXPECT_EQ(frames[7], QStringLiteral("frame 7 /Users/<redacted>/app/x.cpp:/Users/<redacted>/y"));

    // A report without a stack still gets one frame, the text "null".
    EXPECT_EQ(CrashCapture::_scrubStack(std::nullopt), QStringList{QStringLiteral("null")});
    EXPECT_EQ(CrashCapture::_scrubFrame(QString(300, u'f')).size(), 241);
}

// The user's own home reads "<redacted>" wherever it lies (under /home, /Users or elsewhere),
// and another user's folder reads the same whatever the home: one form for every user.
TEST(CrashCaptureTextTest, RedactHome_OneFormWhateverTheHome)
{
    const struct {
        QString in, out;  // "~" stands for the home under test
    } redactions[] = {
        {QStringLiteral("~/.local/x"), QStringLiteral("<redacted>/.local/x")},
        {QStringLiteral("at ~/src/a.cpp:12 and ~/src/b.cpp"), QStringLiteral("at <redacted>/src/a.cpp:12 and <redacted>/src/b.cpp")},
        {QStringLiteral("~"), QStringLiteral("<redacted>")},
        {QStringLiteral("/home/bob/src/a.cpp"), QStringLiteral("/home/<redacted>/src/a.cpp")},
        {QStringLiteral("/Users/bob/src/a.cpp"), QStringLiteral("/Users/<redacted>/src/a.cpp")},
        {QStringLiteral("/opt/bob/src/a.cpp"), QStringLiteral("/opt/bob/src/a.cpp")},
        {QStringLiteral("/Users/bob"), QStringLiteral("/Users/bob")},  // no folder below: left as is
    };
    // The same rows run under each home, so the output must not depend on where the home lies.
    // With the home at /root, /home/bob is still redacted by the rule for other users.
    for (const QString &where : {QStringLiteral("/home/ann"), QStringLiteral("/root"), QStringLiteral("/Users/ann"), QStringLiteral("/var/lib/ann")}) {
        const ScopedHome home(where);
        for (const auto &r : redactions) {
            // replace() changes the string in place, so it works on a copy: the row is used again
            // for the next home.
            const QString in = QString(r.in).replace(u'~', where);
            EXPECT_EQ(CrashCapture::_redactHome(in), r.out) << where.toStdString() << ": " << in.toStdString();
        }
    }
    // A folder that only starts like the home is not the home.
    const struct {
        QString home, in, out;
    } neighbours[] = {
        {QStringLiteral("/home/ann"), QStringLiteral("/home/annfs/x"), QStringLiteral("/home/<redacted>/x")},
        {QStringLiteral("/root"), QStringLiteral("/rootfs/x"), QStringLiteral("/rootfs/x")},
    };
    for (const auto &n : neighbours) {
        const ScopedHome home(n.home);
        EXPECT_EQ(CrashCapture::_redactHome(n.in), n.out) << n.in.toStdString();
    }
}

TEST_F(CrashCaptureTest, ZoneError_ReachesTheServiceRedacted)
{
    // A home with "/home/NAME/" inside it: its own rule, not the other users' one, applies.
    const QString homePath = dirs.root() + QStringLiteral("/home/ann");
    ASSERT_TRUE(QDir().mkpath(homePath));
    // The rule for other users alone would leave the part before /home/ in the message. The check
    // on the message below therefore fails unless the user's own home is replaced as a whole.
    const ScopedHome home(homePath);
    runTask(AnalyticsService::instance().initialize(apiBase()));
    bool previousRan = false;
    // Set before install(), which has to keep this handler and still call it.
    setSpawnErrorHandler([&](std::string_view, std::exception_ptr) { previousRan = true; });
    CrashCapture::install();

    spawn(failingTask("cannot open " + QDir::homePath().toStdString() + "/notes.txt"), "test");
    // The thrown type is not a std::exception, so there is no what() to read: the record carries
    // the type's name and a fixed message.
    spawn([]() -> QCoro::Task<> { throw CustomFault{3}; co_return; }(), "test");
    // The second is queued while the first one's pass is in flight: the next pass takes it.
    runTask(AnalyticsService::instance().settled());
    runTask(AnalyticsService::instance().flush());
    ASSERT_EQ(crashEvents().size(), 2u);
    EXPECT_TRUE(previousRan);

    const Json events = crashEvents();
    // The two events may arrive in either order, so the type tells them apart. Both names are
    // references into events, not copies, which is what lets the next statement compare addresses.
    const Json &first = events[0]["props"].contains("message") && events[0]["props"]["type"] == "std::runtime_error"
                            ? events[0]
                            : events[1];
    const Json &custom = &first == &events[0] ? events[1] : events[0];
    EXPECT_EQ(first["tier"], "reliability");
    const Json &props = first["props"];
    std::vector<std::string> keys;
    for (const auto &[key, value] : props.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "message", "library", "frames"}));
    EXPECT_EQ(props["type"], "std::runtime_error");
    EXPECT_EQ(props["message"], "cannot open <redacted>/notes.txt");
    EXPECT_EQ(props["library"], "zone");
    ASSERT_TRUE(props["frames"].is_array());
    EXPECT_GE(props["frames"].size(), 1u);
    EXPECT_LE(props["frames"].size(), 8u);
    EXPECT_EQ(custom["props"]["type"], "(anonymous namespace)::CustomFault");
    EXPECT_EQ(custom["props"]["message"], "non-standard error");
}

TEST_F(CrashCaptureTest, FrameworkReport_RecordedThenPassedOn)
{
    std::vector<Json> recorded;
    CrashCapture::setSinkForTest([&](Json props) { recorded.push_back(std::move(props)); });
    std::vector<QString> passedOn;
    FrameworkErrors::setHandler([&](const FrameworkErrorReport &r) { passedOn.push_back(r.message); });
    CrashCapture::install();
    CrashCapture::install();  // a second call changes nothing

    // The fields are type, message, library, context and stack. The context of 120 units comes out
    // as 80 plus the ellipsis, and the absent stack as one "null" frame.
    FrameworkErrors::report({QStringLiteral("QQmlError"), QStringLiteral("binding loop"), QStringLiteral("qml"),
                             QString(120, u'c'), std::nullopt});
    // A missing library is recorded as null, a missing context leaves its key out, and the blank
    // line in the stack is skipped.
    FrameworkErrors::report({QStringLiteral("QQmlError"), QStringLiteral("no context"), std::nullopt, std::nullopt,
                             QStringLiteral("a\n\nb")});
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(passedOn, (std::vector<QString>{QStringLiteral("binding loop"), QStringLiteral("no context")}));
    EXPECT_EQ(recorded[0]["library"], "qml");
    EXPECT_EQ(QString::fromStdString(recorded[0]["context"].get<std::string>()).size(), 81);
    EXPECT_EQ(recorded[0]["frames"], Json::array({"null"}));
    EXPECT_FALSE(recorded[1].contains("context"));
    EXPECT_TRUE(recorded[1]["library"].is_null());
    EXPECT_EQ(recorded[1]["frames"], Json::array({"a", "b"}));

    // The same error again within the minute: passed on, not recorded twice.
    FrameworkErrors::report({QStringLiteral("QQmlError"), QStringLiteral("binding loop"), QStringLiteral("qml"),
                             std::nullopt, std::nullopt});
    // The first report had a context of 120 units and this one has none, yet they count as the
    // same error, so the context plays no part in telling errors apart.
    EXPECT_EQ(recorded.size(), 2u);
    EXPECT_EQ(passedOn.size(), 3u);

}

TEST_F(CrashCaptureTest, FailingFlush_EndsAfterOneReport)
{
    // The outbox cannot be read: every append and every pass fails.
    QDir().mkpath(dirs.appSupport() + QStringLiteral("/analytics_outbox.jsonl"));
    runTask(AnalyticsService::instance().initialize(apiBase()));
    int reports = 0;
    // The sink feeds each report back into the broken outbox, where its append fails too. If that
    // failure made a new report each time, the two would keep each other going.
    CrashCapture::setSinkForTest([&](Json props) {
        ++reports;
        AnalyticsService::instance().track(QStringLiteral("app_crash"), std::move(props), AnalyticsTier::reliability);
    });
    CrashCapture::install();

    // Flushes nobody waits for, as on a return to the foreground: their failures reach the zone.
    for (int i = 0; i < 3; ++i) {
        spawn(AnalyticsService::instance().flush(), "flush");
        AnalyticsService::instance().track(QStringLiteral("app_open"), Json{{"source", "foreground"}});
        runTask(AnalyticsService::instance().settled());
    }
    // Three rounds fail, and so does the append of the crash report itself, yet one report comes
    // out.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(requestsTo("/api/v1/events/").empty());
}

// Only crashes become "app_crash": a failure its caller handles and reports, and a platform
// layer's word on the machine's state, are logged and not recorded; an uncaught error still is.
TEST_F(CrashCaptureTest, HandledFailuresAndPlatformMessages_NotRecorded_UncaughtErrorIs)
{
    std::vector<Json> recorded;
    CrashCapture::setSinkForTest([&](Json props) { recorded.push_back(std::move(props)); });
    CrashCapture::install();

    // Each row runs one failure and says whether a crash record must follow. The last row is the
    // control: it shows that the sink does receive records, so the empty results of the others
    // mean something.
    const struct {
        const char *name;
        std::function<void()> happen;
        bool recorded;
    } cases[] = {
        {"a check-in save on a read-only store",
         [] {
             CheckInRecorderDeps deps;
             deps.write = [](CheckInRows) -> QCoro::Task<SavedCheckInRow> {
                 throw StoreError(StoreFailure::other, "attempt to write a readonly database");
                 co_return SavedCheckInRow{};
             };
             CheckInRecording recording;
             // save() turns the exception into an outcome, so nothing is left uncaught for the
             // error handler.
             const CheckInSaveResult result = runTask(CheckInRecorder(deps).save(recording));
             EXPECT_EQ(result.outcome, CheckInSaveOutcome::failed);
         },
         false},
        {"a background trigger whose pass fails (a damaged store at start)",
         [] {
             SingleFlight sync([]() -> QCoro::Task<> { throw StoreError(StoreFailure::damaged, "database disk image is malformed"); co_return; },
                               "sync");
             spawnRequest(sync.request(), "sync");
             // sync is a local, so its pass has to end before the lambda returns; by then the
             // failure has also happened and a wrong record could be seen.
             pumpUntil([&] { return !sync.running(); });
         },
         false},
        {"no sound server (Qt Multimedia's critical message)", [] { qCritical() << "PulseAudioService: Connection failure: Connection refused"; },
         false},
        {"no notification daemon (a Qt warning)", [] { qWarning("QDBusConnection: session D-Bus connection failed"); }, false},
        {"an error nothing catches", [] { spawn(failingTask("index out of range"), "test"); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        c.happen();
        // Absence gives nothing to wait for, so a row that expects no record pumps until the 51st
        // check, which gives a late one time to show up. A row that expects one stops as soon as
        // it arrives.
        int turns = 0;
        pumpUntil([&] { return c.recorded ? !recorded.empty() : ++turns > 50; });
        ASSERT_EQ(recorded.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_EQ(recorded[0]["library"], "zone");
            EXPECT_EQ(recorded[0]["message"], "index out of range");
        }
    }
}
