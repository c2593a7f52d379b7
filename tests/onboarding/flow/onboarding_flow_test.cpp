// SPDX-License-Identifier: MIT
// The first-run flow: saving the answers (clips copied, rows, feature rows, failures logged
// and skipped), both ends handing over to the shell alone, and the scenes in the real frame
// (only the current step's callback counts; a second run in one process works).
#include "onboarding/flow/onboarding_flow_state.h"
#include "support/json_printer.h"

#include "ui/app_routes.h"
#include "data/app_database.h"
#include "onboarding/conversation/conversation_scene_state.h"
#include "onboarding/email/email_scene_state.h"
#include "onboarding/persona/kivo_voice.h"
#include "platform/audio/audio_player_fake.h"
#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/voice/voice_signal_pipeline.h"
#include "onboarding/conversation/scripted_answer_capture.h"
#include "support/page_harness.h"
#include "support/wav_fixture.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/text/time.h"
#include "utils/async/timer_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTcpServer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Checks how the first-run flow ends, at two levels. The save tests build the flow state directly
// with replaced dependencies, feed it captures and then look at the database, the marker files,
// the tracked events and the navigator. The page tests load the flow into a real frame with a
// manual clock and step through its scenes to the conversation. Database, navigator, clock, voice
// and analytics are process-wide, so each test points them at its own state before use, and much
// of the order of calls exists for that reason.
void writeWav(const QString &path, double seconds)
{
    const auto samples = sineAt(180.0, seconds, 16000, 0.4);
    const auto bytes = wavOf(samples, 16000, 1, WavSampleType::Int16);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Keeps the events in the order they were tracked, so that a test can count them by name or look
// at the last one.
struct Tracked {
    std::vector<std::pair<QString, Json>> events;
    std::function<void(const QString &, Json)> tracker()
    {
        // The callback holds a pointer to this object, so a Tracked has to outlive the flow and
        // any save still running for it.
        return [this](const QString &event, Json props) { events.emplace_back(event, std::move(props)); };
    }
    int count(const char *name) const
    {
        int n = 0;
        for (const auto &[event, props] : events) n += event == QLatin1String(name);
        return n;
    }
};

SQLite::Database &db()
{
    // The database is asked for on each call and the reference is not kept, because closeAndDelete
    // between cases ends the store behind an earlier one.
    return *runTask(AppDatabase::instance().db());
}

int countRows(const char *sql)
{
    SQLite::Statement q(db(), sql);
    // The result of the step is not looked at: a COUNT(*) query gives exactly one row, even over
    // an empty table.
    q.executeStep();
    return q.getColumn(0).getInt();
}

bool markerExists(const TempAppDirs &dirs, const char *name)
{
    return QFileInfo::exists(dirs.appSupport() + u'/' + QString::fromUtf8(name));
}

} // namespace

TEST(OnboardingFlowSave, MaterializeWav_CopiesUnderVoiceClips_OpusWithoutExtension_NoneForMissing)
{
    TempAppDirs dirs;
    // The file name carries the time in milliseconds, so a fixed clock makes it predictable and
    // also forces the name clash further down.
    Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(1772355000123, Qt::UTC));
    QDir().mkpath(dirs.temp());
    const QString bare = dirs.temp() + QStringLiteral("/answer");
    const QString wav = dirs.temp() + QStringLiteral("/answer.wav");
    // Both files hold the same WAV bytes, so a difference in the extension of the copies can come
    // only from the source's name.
    writeWav(bare, 1.5);
    writeWav(wav, 1.5);

    const auto first = OnboardingFlowState::_materializeWav(bare);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dirs.documents() + QStringLiteral("/voice_clips/onboarding_1772355000123.opus"));
    // The .opus copy already uses this time stamp, yet the number stays at ...123: a name counts
    // as taken only together with its extension.
    const auto second = OnboardingFlowState::_materializeWav(wav);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dirs.documents() + QStringLiteral("/voice_clips/onboarding_1772355000123.wav"));
    // The clock has not moved and ...123.wav now exists, so the number goes up by one to ...124.
    const auto third = OnboardingFlowState::_materializeWav(wav);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, dirs.documents() + QStringLiteral("/voice_clips/onboarding_1772355000124.wav"))
        << "a clip saved in the same millisecond takes the next free name";
    EXPECT_TRUE(QFileInfo::exists(bare)) << "the recording stays where it is";
    EXPECT_EQ(QFileInfo(dirs.documents() + QStringLiteral("/voice_clips")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the clips folder is private";
    EXPECT_EQ(QFileInfo(*first).size(), QFileInfo(bare).size());

    // No path, an empty path and a path to a missing file all end the same way, with no value and
    // no exception.
    EXPECT_FALSE(OnboardingFlowState::_materializeWav(std::nullopt));
    EXPECT_FALSE(OnboardingFlowState::_materializeWav(QString()));
    EXPECT_FALSE(OnboardingFlowState::_materializeWav(dirs.temp() + QStringLiteral("/gone.opus")));
    // The clock override is process-wide and would otherwise stay in force for the tests that
    // follow.
    Clock::setNowForTest(std::nullopt);
}

TEST(OnboardingFlowSave, FinishConversation_SavesEachAnswer_SkipsFailures_ThenMarkersEventsAndShellAlone)
{
    struct Case {
        const char *name;
        std::vector<const char *> clips;  // "none", "empty", "gone", "short", "bare", "long"
        int failOnAnalysis;               // 1-based analysis call that throws; 0 = none
        // Answers that went through without an exception, which is the count the
        // onboarding_logs_saved event carries.
        int saved;
        // Stored observations. This can be higher than the saved count, because the row is written
        // before the analysis runs and stays when the analysis throws.
        int rows;
        int features;
    };
    // In the last case all three rows are stored, but the second analysis throws: 3 rows, 2
    // feature rows and a saved count of 2. A deleted clip counts as saved with a row of its own
    // but has nothing to analyse, giving 1, 1 and 0. Captures with no path or an empty one leave
    // no trace at all.
    const Case cases[] = {
        {"no clips", {"none", "empty", "none"}, 0, 0, 0, 0},
        {"deleted clip", {"gone"}, 0, 1, 1, 0},
        {"no extension", {"bare"}, 0, 1, 1, 1},
        {"under a second", {"short"}, 0, 1, 1, 0},
        {"second of three fails", {"long", "long", "long"}, 2, 2, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        runTask(AppDatabase::instance().closeAndDelete());  // a fresh store in this folder
        QDir().mkpath(dirs.temp());
        // The navigator is a singleton that keeps its routes from case to case, so each case
        // starts again with onboarding as the only route.
        Navigator &nav = Navigator::instance();
        nav.detachHost();
        nav.replaceAll(AppRoutes::onboarding());

        Tracked tracked;
        int analyses = 0;
        OnboardingFlowDeps deps;
        deps.track = tracked.tracker();
        // A warmup that finishes at once keeps the real one out of a test that is only about
        // saving.
        deps.warmup = []() -> QCoro::Task<> { co_return; };
        // Wraps the real WAV analysis, so the feature rows come from actual audio and only the
        // chosen call fails. The counter and the case are captured by reference and must live as
        // long as the flow can call this.
        deps.save.analyze = [&](QString path, std::int64_t id) -> QCoro::Task<std::optional<VoiceSignals>> {
            // The counter goes up before the comparison and is at least 1 here, so a
            // failOnAnalysis of 0 never matches.
            if (++analyses == c.failOnAnalysis) throw std::runtime_error("decoder broke");
            co_return co_await analyzeWavClip(path, id);
        };
        OnboardingFlowState flow(deps);
        flow.start();
        int n = 0;
        for (const char *kind : c.clips) {
            const QString label = QStringLiteral("answer %1").arg(++n);
            std::optional<QString> clip;
            const QString kindText = QString::fromUtf8(kind);
            if (kindText == QLatin1String("empty")) clip = QString();
            if (kindText == QLatin1String("gone")) clip = dirs.temp() + QStringLiteral("/gone.opus");
            if (kindText == QLatin1String("short") || kindText == QLatin1String("long") || kindText == QLatin1String("bare")) {
                clip = dirs.temp() + QStringLiteral("/clip%1%2").arg(n).arg(kindText == QLatin1String("bare") ? "" : ".wav");
                // The 0.6-second clip is under the length that gives features, so it leaves an
                // observation but no voice_signals row. The 2-second clips are well over it.
                writeWav(*clip, kindText == QLatin1String("short") ? 0.6 : 2.0);
            }
            // The transcript is two spaces, which must be trimmed to an empty description; the
            // query on description below would count a row that kept them.
            flow.onboardingState()->append(OnboardingCapture{label, QStringLiteral("  "), clip});
        }

        // The capture covers only the finishing call, so the log text checked below cannot come
        // from the setup.
        testing::internal::CaptureStderr();
        runTask(flow._finishConversation());
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations"), c.rows);
        EXPECT_EQ(countRows("SELECT COUNT(*) FROM voice_signals"), c.features);
        EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations WHERE description <> ''"), 0) << "trimmed transcript";
        // With nothing saved there is no event at all, rather than one with a count of 0.
        EXPECT_EQ(tracked.count("onboarding_logs_saved"), c.saved > 0 ? 1 : 0);
        for (const auto &[event, props] : tracked.events)
            if (event == QLatin1String("onboarding_logs_saved")) EXPECT_EQ(props, (Json{{"count", c.saved}}));
        if (c.failOnAnalysis) {
            EXPECT_NE(log.find("❌ [onboarding] failed to save capture \"answer 2\": decoder broke"), std::string::npos) << log;
        }
        // The copy is looked up by listing the folder, as the clock is not fixed here and the
        // number in the name is unknown.
        if (QString::fromUtf8(c.clips[0]) == QLatin1String("bare")) {
            const QStringList copies = QDir(dirs.documents() + QStringLiteral("/voice_clips")).entryList(QDir::Files);
            ASSERT_EQ(copies.size(), 1);
            EXPECT_TRUE(copies[0].startsWith(QStringLiteral("onboarding_")) && copies[0].endsWith(QStringLiteral(".opus"))) << copies[0].toStdString();
        }
        if (QString::fromUtf8(c.clips[0]) == QLatin1String("gone"))
            EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations WHERE voice_clip_path IS NULL"), 1);
        // The markers are expected in every case, also when no answer was saved or one of them
        // failed; otherwise the next start would show onboarding again.
        EXPECT_TRUE(markerExists(dirs, ".onboarding_done"));
        EXPECT_TRUE(markerExists(dirs, ".coachmark_pending"));
        EXPECT_EQ(tracked.count("onboarding_started"), 1);
        EXPECT_EQ(tracked.count("onboarding_completed"), 1);
        EXPECT_EQ(nav.currentPage(), AppRoutes::mainShell());
        EXPECT_EQ(nav.depth(), 1);
        EXPECT_FALSE(nav.pop()) << "back leads nowhere";

        // A second finish on the same flow has to leave the event count as it was.
        runTask(flow._finishConversation());
        EXPECT_EQ(tracked.count("onboarding_completed"), 1) << "finishes once";
    }
}

// The first-run markers follow the saved answers, whatever becomes of the flow: they are written
// as soon as an answer is stored, and at the end of the save when the flow was destroyed while
// the answers were still saving (the next start must not run onboarding over them).
TEST(OnboardingFlowSave, FinishConversation_MarkersFollowTheSavedAnswers_EvenWhenTheFlowIsDestroyed)
{
    struct Case {
        const char *name;
        int holdAnalysis;        // the analysis call held until the flow is gone
        bool markersWhileHeld;   // the first answer is stored by then
    };
    // Holding call 1 stops the save inside the first answer, before it counts as stored, so no
    // marker may exist yet. Holding call 2 means the first answer is complete, so the done marker
    // must already be there while the second one waits.
    for (const Case c : {Case{"destroyed before any answer is stored", 1, false},
                         Case{"destroyed after the first answer is stored", 2, true}}) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        runTask(AppDatabase::instance().closeAndDelete());
        QDir().mkpath(dirs.temp());
        Navigator &nav = Navigator::instance();
        nav.detachHost();
        nav.replaceAll(AppRoutes::onboarding());
        Tracked tracked;
        Waiters held;
        int analyses = 0;
        OnboardingFlowDeps deps;
        deps.track = tracked.tracker();
        deps.warmup = []() -> QCoro::Task<> { co_return; };
        deps.save.analyze = [&](QString path, std::int64_t id) -> QCoro::Task<std::optional<VoiceSignals>> {
            // The captures are used only before the suspension. After it the coroutine needs just
            // path and id, which are parameters kept in its own frame, so it can go on even if the
            // function object that started it went away with the flow.
            if (++analyses == c.holdAnalysis) co_await held.wait();
            co_return co_await analyzeWavClip(path, id);
        };
        // Held by pointer so that the test can destroy the flow in the middle of its save.
        auto flow = std::make_unique<OnboardingFlowState>(deps);
        flow->start();
        for (int n = 1; n <= 2; ++n) {
            const QString clip = dirs.temp() + QStringLiteral("/answer%1.wav").arg(n);
            writeWav(clip, 2.0);
            flow->onboardingState()->append(OnboardingCapture{QStringLiteral("answer %1").arg(n), QString(), clip});
        }
        bool finished = false;
        // The lambda captures nothing and takes its pointers as arguments: arguments are copied
        // into the coroutine frame, while captures would die with this temporary lambda at the end
        // of the statement. After the await it touches only the flag, never the flow.
        spawn([](OnboardingFlowState *state, bool *done) -> QCoro::Task<> {
            co_await state->_finishConversation();
            *done = true;
        }(flow.get(), &finished),
              "test-finish");
        // Reaching the held call proves that the save is suspended at the intended point, so the
        // marker check that follows does not depend on timing.
        ASSERT_TRUE(pumpUntil([&] { return analyses == c.holdAnalysis; }));
        EXPECT_EQ(markerExists(dirs, ".onboarding_done"), c.markersWhileHeld);

        // The flow has to be gone before the waiter is woken, so that the rest of the save runs
        // without it.
        flow.reset();
        held.wakeAll();
        ASSERT_TRUE(pumpUntil([&] { return finished; }));

        // Both answers are stored although the flow was destroyed during the first or the second
        // one.
        EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations"), 2);
        EXPECT_TRUE(markerExists(dirs, ".onboarding_done"));
        EXPECT_TRUE(markerExists(dirs, ".coachmark_pending"));
        // The completed event is still sent once from the save that outlived the flow; only the
        // navigation is left out.
        EXPECT_EQ(tracked.count("onboarding_completed"), 1);
        EXPECT_EQ(nav.currentPage(), AppRoutes::onboarding()) << "no hand-over from a flow that is gone";
    }
}

TEST(OnboardingFlowSave, FinishRestore_OnlyTheDoneMarker_ViaRestore_MarkerFailureStillOpensShell)
{
    for (const bool markerFails : {false, true}) {
        SCOPED_TRACE(markerFails);
        TempAppDirs dirs;
        runTask(AppDatabase::instance().closeAndDelete());
        Navigator &nav = Navigator::instance();
        nav.detachHost();
        nav.replaceAll(AppRoutes::onboarding());
        Tracked tracked;
        OnboardingFlowDeps deps;
        deps.track = tracked.tracker();
        // The lambda contains no co_ keyword, so it is not a coroutine: it throws at the call
        // itself, before there is a task to await. The flow has to catch that as well, or start()
        // would throw into the test. The markDone replacement below works the same way.
        deps.warmup = []() -> QCoro::Task<> { throw std::runtime_error("no model"); };
        if (markerFails) deps.markDone = [](MarkOnboardingOptions) -> QCoro::Task<> { throw std::runtime_error("disk full"); };
        OnboardingFlowState flow(deps);
        // Starts before start(), because the failed warmup is logged from there.
        testing::internal::CaptureStderr();
        flow.start();
        // A capture pointing at a missing file would give a row if it were saved, as the deleted
        // clip does in the conversation case, so the zero row count below shows that restoring
        // does not save captures.
        flow.onboardingState()->append(OnboardingCapture{QStringLiteral("a"), QString(), QStringLiteral("/nowhere.opus")});
        runTask(flow._finishRestore());
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_NE(log.find("❌ [onboarding] VAD warmup failed: no model"), std::string::npos) << log;
        EXPECT_EQ(markerExists(dirs, ".onboarding_done"), !markerFails);
        // The coach mark belongs to the conversation ending; restoring leaves it unset whether or
        // not the done marker could be written.
        EXPECT_FALSE(markerExists(dirs, ".coachmark_pending"));
        if (markerFails) EXPECT_NE(log.find("❌ [onboarding] markOnboardingDone failed: disk full"), std::string::npos) << log;
        ASSERT_EQ(tracked.count("onboarding_completed"), 1);
        // The completed event must be the last one tracked, and its only property tells which way
        // the flow ended. The assertion above guarantees that the list is not empty.
        EXPECT_EQ(tracked.events.back().second, (Json{{"via", "restore"}}));
        EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations"), 0) << "the captures are not looked at";
        EXPECT_EQ(nav.currentPage(), AppRoutes::mainShell());
        EXPECT_EQ(nav.depth(), 1);
    }
}

namespace {

// The flow in the real frame, with silent persona lines, a manual clock and the sign-in
// service unreachable (so the e-mail step goes straight on).
class OnboardingFlowPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock and the voice are members of the fixture, so the globals point into this
        // object until TearDown clears them.
        TimerSource::setCurrentForTest(&clock);
        KivoVoice::setInstanceForTest(&voice);
        // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
        // listens there, so connections are refused quickly instead of waiting for a timeout.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // Set before a page is loaded, so that both the site address and the sign-in service lead
        // to the closed port.
        qputenv("VELSA_SITE_BASE", closed.toUtf8());
        AuthService::configure(closed + QStringLiteral("/api/v1"));
    }
    void TearDown() override
    {
        // The globals are cleared while the members still exist; gtest destroys the fixture only
        // after TearDown.
        KivoVoice::setInstanceForTest(nullptr);
        TimerSource::setCurrentForTest(nullptr);
        qunsetenv("VELSA_SITE_BASE");
    }
    void startAnalytics()
    {
        // Drops instances left from an earlier run, so that the new ones start in the current
        // harness's folders. The tests therefore create the PageHarness before calling this.
        AnalyticsStore::resetInstanceForTest();
        AnalyticsOutbox::resetInstanceForTest();
        AnalyticsService::resetInstanceForTest();
        runTask(AnalyticsService::instance().initialize(QString()));
    }
    void stopAnalytics()
    {
        // Pending work has to finish before the instances go, or events just tracked might not
        // reach the outbox file. The service is dropped first, the reverse of startAnalytics.
        runTask(AnalyticsService::instance().settled());
        AnalyticsService::resetInstanceForTest();
        AnalyticsOutbox::resetInstanceForTest();
        AnalyticsStore::resetInstanceForTest();
    }
    int outboxCount(const PageHarness &h, const std::string &name)
    {
        // Events are written asynchronously, so the file is read only once the service has
        // settled. A file that cannot be opened counts as 0 events. The file outlives a restart of
        // analytics, so the counts add up over several runs in one harness.
        runTask(AnalyticsService::instance().settled());
        QFile file(h.dirs().appSupport() + QStringLiteral("/analytics_outbox.jsonl"));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        int n = 0;
        // One JSON object per line. Splitting leaves an empty piece after the final newline, and
        // parsing that would throw, so blank pieces are skipped.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) n += Json::parse(line.toStdString()).value("event", "") == name;
        return n;
    }
    // Runs the flow from the meet scene to the conversation step.
    void runToConversation(PageHarness &h)
    {
        // A failed ASSERT returns from this helper only. The calling test goes on, so its later
        // failures may just be the result of one here.
        ASSERT_TRUE(h.load(AppRoutes::onboarding()));
        auto *flow = qobject_cast<OnboardingFlowState *>(h.pageState());
        ASSERT_TRUE(flow);
        ASSERT_TRUE(h.waitForText(QStringLiteral("Nice to meet you")));
        QObject *meet = h.find(QStringLiteral("meetKivoScene"))->property("pageState").value<QObject *>();
        ASSERT_TRUE(meet);
        // Marks the scene ready by hand: the spoken lines run on the manual clock, which nobody
        // advances at this point.
        QMetaObject::invokeMethod(meet, "markReady");
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("meetNextButton"))->isEnabled(); }));
        ASSERT_TRUE(h.click(QStringLiteral("meetNextButton")));
        // The second click reaches a scene that is already on its way out. Its result is ignored,
        // and the build count below shows that it did not rebuild the e-mail step.
        h.click(QStringLiteral("meetNextButton"));  // the fading scene is still there
        EXPECT_EQ(flow->stepName(), QStringLiteral("email"));
        EXPECT_EQ(flow->builds(), 2) << "built once for meet and once for email";

        ASSERT_TRUE(h.waitForText(QStringLiteral("Where can I reach you?")));
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("meetKivoScene")) == nullptr; })) << "released after the fade";
        h.find(QStringLiteral("emailField"))->setProperty("text", QStringLiteral("new@example.com"));
        // The request is refused by the closed port, and the flow then skips the code entry.
        ASSERT_TRUE(h.click(QStringLiteral("sendCodeButton")));
        ASSERT_TRUE(h.waitForText(QStringLiteral("Enable microphone"))) << "offline: straight on to the microphone";
        EXPECT_EQ(flow->stepName(), QStringLiteral("mic"));
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("emailScene")) == nullptr; }));
        ASSERT_TRUE(h.click(QStringLiteral("enableMicButton")));
        // The mic scene begins its 400 ms pause only after the permission answer. Advancing before
        // someone sleeps on the clock would move time with no one to wake, and the step would then
        // never change.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return clock.sleepers() > 0; }));
        clock.advance(400ms);
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return flow->stepName() == QStringLiteral("convo"); }));
        // One build each for meet, email, mic and convo.
        EXPECT_EQ(flow->builds(), 4);
    }

    // Declared before the voice and so destroyed after it, which keeps the clock valid for as long
    // as the voice exists.
    ManualTimerSource clock;
    ClipKivoVoice voice{[] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString())};
};

} // namespace

TEST_F(OnboardingFlowPageTest, MeetEmailMicConvo_OneBuildPerStep_FinishOpensShellAlone_SecondRunWorks)
{
    PageHarness h;
    startAnalytics();
    runToConversation(h);
    EXPECT_EQ(outboxCount(h, "signup_screen_shown"), 1) << "a double tap does not rebuild the e-mail scene";
    EXPECT_EQ(outboxCount(h, "onboarding_started"), 1);
    QFile saved(h.dirs().appSupport() + QStringLiteral("/.user_email"));
    // The address is written in the background, so the test waits for the file instead of checking
    // once.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return saved.exists(); }));

    auto *flow = qobject_cast<OnboardingFlowState *>(h.pageState());
    // Finishes from step 3, the conversation, by calling the callback directly. No answers were
    // given, so this covers the hand-over without any saving.
    QMetaObject::invokeMethod(flow, "sceneCallback", Q_ARG(int, 3), Q_ARG(QString, QStringLiteral("finish")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Resets")));
    ASSERT_TRUE(h.waitSettled());
    EXPECT_EQ(Navigator::instance().currentPage(), AppRoutes::mainShell());
    EXPECT_EQ(Navigator::instance().depth(), 1);
    EXPECT_FALSE(Navigator::instance().pop());
    EXPECT_TRUE(QFileInfo::exists(h.dirs().appSupport() + QStringLiteral("/.onboarding_done")));
    EXPECT_EQ(outboxCount(h, "onboarding_completed"), 1);

    // As after an account deletion: every route replaced by onboarding, in the same process.
    QFile::remove(h.dirs().appSupport() + QStringLiteral("/.onboarding_done"));
    // Analytics restarts over the same folder and the outbox file stays, which is why the second
    // run brings onboarding_started to 2 and not back to 1.
    stopAnalytics();
    startAnalytics();
    runToConversation(h);
    EXPECT_EQ(outboxCount(h, "onboarding_started"), 2);
    stopAnalytics();
}

TEST_F(OnboardingFlowPageTest, StaleCallbacksOfEarlierSteps_AreIgnored)
{
    PageHarness h;
    startAnalytics();
    runToConversation(h);
    auto *flow = qobject_cast<OnboardingFlowState *>(h.pageState());
    // Steps 0 to 2 are meet, email and mic, already left behind, each sending words from its own
    // time. The last pair has the current step 3 but a word that must not finish the conversation.
    for (const auto &[step, what] : std::vector<std::pair<int, QString>>{{0, "next"}, {1, "done"}, {1, "restored"}, {2, "done"}, {3, "next"}})
        QMetaObject::invokeMethod(flow, "sceneCallback", Q_ARG(int, step), Q_ARG(QString, what));
    // The condition is never true, so this simply runs the event loop for 50 ms, giving a wrong
    // reaction time to show up.
    PageHarness::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(flow->stepName(), QStringLiteral("convo"));
    EXPECT_EQ(flow->builds(), 4);
    EXPECT_FALSE(flow->finishing());
    EXPECT_EQ(Navigator::instance().currentPage(), AppRoutes::onboarding());
    stopAnalytics();
}

// The whole first run in the frame, through the conversation scene with scripted captures:
// the scene gets the flow's recorder, its answers are saved at "See my results" (the one
// without a clip passed over), and the shell opens alone with its coach mark pending.
TEST_F(OnboardingFlowPageTest, ConversationOnTheFlowsRecorder_SeeMyResultsSavesAnswersAndOpensShell)
{
    PageHarness h;
    startAnalytics();
    QDir().mkpath(h.dirs().temp());
    const QString first = h.dirs().temp() + QStringLiteral("/first.wav");
    const QString third = h.dirs().temp() + QStringLiteral("/third.wav");
    writeWav(first, 2.0);
    writeWav(third, 2.0);
    auto script = std::make_shared<CaptureScript>();
    // The second answer has no clip, so three captures reach the flow but only two rows may be
    // stored.
    script->clips = {first, std::nullopt, third};
    std::shared_ptr<AudioRecordingService> given;
    // Set before the flow runs, because the conversation scene makes its capture when it is built.
    // The factory refers to locals of this test, so it is taken out again at the end.
    ConversationSceneState::setDefaultCaptureFactoryForTest([&](std::shared_ptr<AudioRecordingService> recorder) {
        given = recorder;
        return std::make_shared<ScriptedAnswerCapture>(script);
    });
    runToConversation(h);
    auto *flow = qobject_cast<OnboardingFlowState *>(h.pageState());
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("conversationScene")) != nullptr; }));
    auto *convo = qobject_cast<ConversationSceneState *>(
        h.find(QStringLiteral("conversationScene"))->property("pageState").value<QObject *>());
    ASSERT_TRUE(convo);
    EXPECT_EQ(given, flow->sharedRecorder()) << "the scene records on the flow's recorder";

    // Moves virtual time on by 5 ms per round, up to two virtual minutes, until the condition
    // holds. The event loop runs and the condition is checked before each step, so time does not
    // go past a state that has already been reached.
    const auto run = [&](const std::function<bool()> &done) {
        for (int ms = 0; ms < 120000; ms += 5) {
            ::pumpUntil([] { return false; }, 0);
            if (done()) return true;
            clock.advance(5ms);
        }
        return false;
    };
    using Phase = ConversationSceneState::Phase;
    for (int answer = 0; answer < 3; ++answer) {
        ASSERT_TRUE(run([&] { return convo->phase() == Phase::AwaitUser; })) << answer;
        // The first tap starts the recording and the second ends it. Waiting for answerRecording
        // between them keeps the second tap from arriving before the recording has begun.
        convo->tapMic();
        ASSERT_TRUE(run([&] { return convo->answerRecording(); })) << answer;
        convo->tapMic();
        ASSERT_TRUE(run([&] { return convo->answerCount() == answer + 1; })) << answer;
    }
    ASSERT_TRUE(run([&] { return convo->phase() == Phase::Done; }));
    EXPECT_EQ(flow->onboardingState()->count(), 3);
    ASSERT_TRUE(h.click(QStringLiteral("seeResultsButton")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Resets"), 30000));
    ASSERT_TRUE(h.waitSettled());
    EXPECT_EQ(Navigator::instance().currentPage(), AppRoutes::mainShell());
    EXPECT_EQ(Navigator::instance().depth(), 1);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations"), 2);
    // The stored paths must lie in the voice_clips folder, so the rows refer to the copies and not
    // to the temporary recordings.
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM health_observations WHERE voice_clip_path LIKE '%/voice_clips/onboarding_%.wav'"), 2);
    EXPECT_TRUE(QFileInfo::exists(h.dirs().appSupport() + QStringLiteral("/.onboarding_done")));
    EXPECT_TRUE(QFileInfo::exists(h.dirs().appSupport() + QStringLiteral("/.coachmark_pending")));
    // One event for the whole save, not one per answer.
    EXPECT_EQ(outboxCount(h, "onboarding_logs_saved"), 1);
    EXPECT_EQ(outboxCount(h, "onboarding_completed"), 1);
    // An empty function removes the override, whose captured references end with this test.
    ConversationSceneState::setDefaultCaptureFactoryForTest({});
    stopAnalytics();
}
