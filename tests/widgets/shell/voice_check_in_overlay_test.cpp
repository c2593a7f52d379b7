// SPDX-License-Identifier: MIT
#include "widgets/shell/voice_check_in_overlay_state.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include "data/store_error.h"
#include "platform/host/host_channel.h"
#include "platform/system/keep_awake_fake.h"
#include "scripted_voice_session.h"
#include "services/host/desktop_session_bridge.h"
#include "services/voice/audio_recording_service.h"
#include "services/interventions/intervention_qualification.h"
#include "data/log_change_bus.h"
#include "support/comma_decimal_locale.h"
#include "support/test_env.h"
#include "utils/text/time.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace {
using Phase = VoiceCheckInOverlayState::Phase;

// Runs the overlay on a scripted session, store and write. These and the callbacks from deps()
// append to one journal, so a test can compare the order of steps across them as a single list of
// strings; messages to the host window go into `host` instead. A test scripts `session` first,
// then calls givenListening(), ends the session and pumps until closed().
struct OverlayFixture : ::testing::Test {
    TempAppDirs dirs;
    // Declared before the session, store and write because their initialisers take it. The store
    // and write keep this same pointer, so tests that loop over cases clear `calls` in place and
    // do not replace the journal.
    std::shared_ptr<CheckInJournal> journal = std::make_shared<CheckInJournal>();
    std::shared_ptr<ScriptedVoiceSession> session = std::make_shared<ScriptedVoiceSession>(journal);
    std::shared_ptr<RecordingCheckInStore> store = std::make_shared<RecordingCheckInStore>(journal);
    RecordingCheckInWrite write{journal};
    std::shared_ptr<RecordingKeepAwake> keepAwake = std::make_shared<RecordingKeepAwake>();
    LogChangeBus bus;
    QStringList host;  // what the host window was told
    int hostToken = 0;
    std::vector<Json> tracked;
    std::unique_ptr<VoiceCheckInOverlayState> overlay;
    bool fireFails = false;

    void SetUp() override
    {
        // Only these two methods are recorded, so tests can compare `host` as an exact list.
        // Arguments are dumped as JSON, which is why a mode appears with its quotes, as in
        // windowMode "compact".
        hostToken = HostChannel::session().attachHost([this](const QString &method, const Json &args) {
            if (method == QLatin1String("windowMode") || method == QLatin1String("recordingState"))
                host << method + u' ' + QString::fromStdString(args.dump());
        });
        QObject::connect(&bus, &LogChangeBus::changed, [this] { journal->add(QStringLiteral("notify")); });
    }
    void TearDown() override
    {
        // The overlay goes first, so whatever it still reports on the way out finds the host
        // attached. The handler captures this fixture and has to be detached before the fixture is
        // gone.
        overlay.reset();
        HostChannel::session().detachHost(hostToken);
    }

    // Binds to the `session` held at the time of the call, so a test that swaps the session must
    // do it before building the overlay. Callbacks that need just the journal capture `j` by
    // value, which keeps it alive for steps that run after the overlay is gone.
    VoiceCheckInDeps deps()
    {
        VoiceCheckInDeps d;
        d.session = session;
        d.store = store;
        d.save.write = write.asWrite();
        d.save.changeBus = &bus;
        d.keepAwake = keepAwake;
        auto j = journal;
        // Like the shell: the overlay is disposed once the close has been drawn.
        d.closeAction = [this, j] {
            j->add(QStringLiteral("close"));
            // The timer fires in a later turn of the event loop, so "close" is journalled before
            // "dispose" and the overlay is not disposed from inside its own callback. The check
            // covers an overlay that was reset in between.
            QTimer::singleShot(0, [this] {
                if (overlay) overlay->dispose();
            });
        };
        d.save.savedAction = [j](std::int64_t id) { j->add(QStringLiteral("saved %1").arg(id)); };
        d.postNotice = [j](const QString &text) {
            // Empty texts are left out so that they do not show up in the exact step lists.
            if (!text.isEmpty()) j->add(QStringLiteral("notice ") + text);
        };
        d.save.fireIntervention = [this, j](QString, std::int64_t id, std::optional<QString> reset) -> QCoro::Task<> {
            j->add(QStringLiteral("fireIntervention %1 %2").arg(id).arg(reset.value_or(QStringLiteral("none"))));
            // Thrown after the journal entry, so a failed notification still shows that it was
            // tried and where.
            if (fireFails) throw std::runtime_error("no notification daemon");
            co_return;
        };
        d.save.refreshBaselines = [j] { j->add(QStringLiteral("refreshBaselines")); };
        d.unloadModels = [j] { j->add(QStringLiteral("unloadModels")); };
        d.save.track = [this, j](const QString &event, Json props, AnalyticsTier tier) {
            j->add(QStringLiteral("track ") + event);
            EXPECT_EQ(tier, AnalyticsTier::engagement);
            // The journal holds just the event's name; its properties are kept here for the tests
            // that check them.
            tracked.push_back(props);
        };
        // Journals the wait with the phase shown during it, then yields to the loop.
        d.sleep = [this, j](std::chrono::milliseconds ms) -> QCoro::Task<> {
            // The requested time is written down but not waited for, so a 1400 ms hold costs a
            // test almost nothing. "gone" is journalled when the fixture holds no overlay, either
            // because it was reset or because a launcher owns the one that waits.
            j->add(QStringLiteral("sleep %1 %2").arg(ms.count()).arg(overlay ? overlay->phaseName() : QStringLiteral("gone")));
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        };
        return d;
    }

    void givenListening()
    {
        // Assigning the new overlay destroys the one from an earlier pass, which lets the looping
        // tests call this once per case.
        overlay = std::make_unique<VoiceCheckInOverlayState>(deps());
        overlay->open();
        overlay->firstFrameDrawn();
        ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == Phase::listening; }));
    }
    // Ends the session; its notice stays (no timer closes it) until dismissed, then it closes.
    void endThenDismissNotice()
    {
        // endSession() has two roles here: the first call ends the check-in, the second one
        // dismisses the notice.
        overlay->endSession();
        ASSERT_TRUE(pumpUntil([&] { return overlay->awaitingDismissal(); }));
        EXPECT_EQ(overlay->phaseName(), QStringLiteral("error"));
        EXPECT_FALSE(journal->calls.contains(QStringLiteral("close")));
        // A failed start closes itself after a 1400 ms wait; the notice after an ended check-in
        // must not take that path.
        EXPECT_TRUE(journal->calls.filter(QStringLiteral("sleep 1400")).isEmpty());
        overlay->endSession();
        ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    }
    // Closed and disposed.
    bool closed() const { return journal->calls.contains(QStringLiteral("close")) && !overlay->mounted(); }
    // Starting at a named step leaves out the opening ones, such as the baseline load. If the step
    // never happened, indexOf gives -1 and mid returns the whole journal, which then appears in
    // the failure output.
    QStringList callsFrom(const QString &first) const { return journal->calls.mid(journal->indexOf(first)); }
};

// Five minutes and more with stress far above the usual range: qualifies "stress".
std::vector<Json> stressedFrames()
{
    std::vector<Json> frames;
    // The frames' own times run only from 0 to 50000. The length of the check-in comes from the
    // session's durationMs, which the tests set to 360000 alongside them.
    for (int i = 0; i < 6; ++i) frames.push_back(Json{{"t", i * 10000}, {"m", {{"stress", 95}}}, {"cov", 1.0}, {"vad", 1.0}, {"q", 1.0}});
    return frames;
}
} // namespace

TEST_F(OverlayFixture, EndSession_EnoughSpeech_FeaturesFirstThenOneWriteThenNotifiesAndShowsCaptured)
{
    session->frames = stressedFrames();
    session->durationMs = 360000;
    givenListening();

    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));

    // The exact list fixes the whole order. Signals are built under id 0 because no row exists
    // yet; the write then gives 41, which the notification and the saved callback carry. The
    // change is announced only after the write, and the models are unloaded last, once the session
    // is disposed.
    EXPECT_EQ(callsFrom(QStringLiteral("sleep 32 processing")),
              (QStringList{"sleep 32 processing", "stopAndTranscribe", "buildAcousticSignals 0", "saveCheckIn",
                           "fireIntervention 41 ext", "notify", "refreshBaselines", "saved 41", "track log_created",
                           "sleep 1200 captured", "close", "dispose", "unloadModels"}));
    ASSERT_TRUE(write.stored.has_value());
    ASSERT_TRUE(write.storedQualification.has_value());
    EXPECT_EQ((*write.storedQualification)["duration_ms"], 360000);  // the whole recording
    EXPECT_EQ((*write.storedQualification)["qualified_markers"], Json::array({"stress"}));
    ASSERT_TRUE(write.stored->framesJson.has_value());
    // Compared as parsed values, so the spacing of the stored text does not matter.
    EXPECT_EQ(parseJson(write.stored->framesJson->toStdString()), Json(stressedFrames()));
    EXPECT_EQ(write.stored->clipPath, session->clipPath);
    EXPECT_TRUE(write.stored->signals.has_value());
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].dump(), R"({"duration_seconds":360.0,"has_voice_clip":true})");
    // The recording state encloses the window mode: it turns true before the window becomes
    // compact and false after the window is full again.
    EXPECT_EQ(host, (QStringList{"recordingState true", "windowMode \"compact\"", "windowMode \"full\"", "recordingState false"}));
    EXPECT_EQ(keepAwake->changes, (std::vector<bool>{true, false}));
}

// The two cases sit on either side of the limit: 1500 ms of speech is just enough, 1499 ms is not.
// Below the limit the clip file has to go too, since no row will point to it.
TEST_F(OverlayFixture, EndSession_SpeechThreshold_1499DeletesClipAnd1500Saves)
{
    struct Case {
        std::int64_t speechMs;
        bool saved;
    };
    for (const Case c : {Case{1499, false}, Case{1500, true}}) {
        SCOPED_TRACE(c.speechMs);
        journal->calls.clear();
        tracked.clear();
        // A fresh session per case starts with its own counters and script; givenListening() then
        // hands it to a new overlay.
        session = std::make_shared<ScriptedVoiceSession>(journal);
        const QString clip = dirs.documents() + QStringLiteral("/recordings/conv_%1.opus").arg(c.speechMs);
        QDir().mkpath(QFileInfo(clip).absolutePath());
        // An empty file is enough, because the test only asks whether it still exists afterwards.
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        session->clipPath = clip;
        session->speech = c.speechMs;
        givenListening();

        overlay->endSession();
        ASSERT_TRUE(pumpUntil([&] { return closed(); }));
        EXPECT_EQ(journal->calls.contains(QStringLiteral("saveCheckIn")), c.saved);
        EXPECT_EQ(journal->calls.contains(QStringLiteral("sleep 1200 captured")), c.saved);
        // Polled because the removal may finish after the close. The saved clip has no such wait
        // and must still be there at this point.
        if (!c.saved) ASSERT_TRUE(pumpUntil([&] { return !QFile::exists(clip); })) << "clip kept";
        else EXPECT_TRUE(QFile::exists(clip));
    }
}

// Durations are reported in seconds with one decimal: 12345 ms gives 12.3, 12360 ms gives 12.4 and
// 4000 ms stays 4.0. A path that is present but null counts as no clip, the same as an absent one.
TEST_F(OverlayFixture, LogCreated_DurationAndClip_RoundedSecondsAndClipFlag)
{
    struct Case {
        std::int64_t durationMs;
        std::optional<QString> clip;
        const char *props;
    };
    for (const Case &c : {Case{12345, QStringLiteral("/x/conv_1.opus"), R"({"duration_seconds":12.3,"has_voice_clip":true})"},
                          Case{12360, std::nullopt, R"({"duration_seconds":12.4,"has_voice_clip":false})"},
                          Case{4000, QString(), R"({"duration_seconds":4.0,"has_voice_clip":false})"}}) {
        SCOPED_TRACE(c.props);
        journal->calls.clear();
        tracked.clear();
        session = std::make_shared<ScriptedVoiceSession>(journal);
        session->durationMs = c.durationMs;
        session->clipPath = c.clip;
        givenListening();
        overlay->endSession();
        ASSERT_TRUE(pumpUntil([&] { return closed(); }));
        ASSERT_EQ(tracked.size(), 1u);
        EXPECT_EQ(tracked[0].dump(), c.props);
    }
}

TEST_F(OverlayFixture, Save_CommaDecimalLocale_QualificationAndDurationRoundedAsEverywhere)
{
    // One stressed frame in three: an out-of-range share of 1/3, stored to four places.
    std::vector<Json> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(Json{{"t", i * 10000}, {"m", {{"stress", i == 0 ? 95 : 50}}}});
    // Computed before the locale changes, so it serves as the reference. The empty history matches
    // `write.previous`, over which the fake write runs the overlay's qualification.
    const Json expected = qualifyIntervention(360123, frames, {});
    ASSERT_EQ(expected["markers"]["stress"]["out_of_range_percentage"], 0.3333);

    // Rounding that went through locale-formatted text would yield 0,3333 from here on and not
    // read back as the same number.
    VELSA_IN_COMMA_DECIMAL_LOCALE();
    session->frames = frames;
    session->durationMs = 360123;
    givenListening();
    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));

    ASSERT_TRUE(write.storedQualification.has_value());
    // Comparing the dumped text catches a difference in any digit, not just in the fields checked
    // above.
    EXPECT_EQ(write.storedQualification->dump(), expected.dump());
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].dump(), R"({"duration_seconds":360.1,"has_voice_clip":true})");
}

TEST_F(OverlayFixture, CloseOnGotIt_ClosesAtOnce_WithoutTheRestOfTheHold)
{
    VoiceCheckInDeps d = deps();
    auto hold = std::make_shared<Waiters>();  // the captured hold never ends by itself here
    // `base` copies the fixture's sleep before it is replaced, so the other waits are still
    // journalled and still return at once. Only the wait of kCapturedHold length is caught.
    d.sleep = [base = d.sleep, hold](std::chrono::milliseconds ms) -> QCoro::Task<> {
        if (ms == VoiceCheckInOverlayState::kCapturedHold) {
            co_await hold->wait();
            co_return;
        }
        co_await base(ms);
    };
    overlay = std::make_unique<VoiceCheckInOverlayState>(d);
    overlay->open();
    overlay->firstFrameDrawn();
    ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == Phase::listening; }));
    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == Phase::captured; }));
    // Shows that the hold is really pending, so the close further down can come only from the
    // second endSession().
    EXPECT_FALSE(journal->calls.contains(QStringLiteral("close")));

    overlay->endSession();  // the close button (or Esc)
    EXPECT_TRUE(pumpUntil([&] { return closed(); }));
    EXPECT_EQ(journal->calls.filter(QStringLiteral("saveCheckIn")).size(), 1) << "closing saves nothing more";
    // Lets the coroutine still suspended on the gate run to its end instead of leaving it behind
    // when the test returns.
    hold->wakeAll();
}

TEST_F(OverlayFixture, EndSession_EndButtonAndHostStopTogether_OneSave)
{
    // Holding the stop open makes the three end requests overlap: the button, the host's "stop"
    // and the button again. Without the hold the first could finish before the others arrive.
    session->holdStop = true;
    DesktopSessionBridge::install();
    givenListening();

    overlay->endSession();
    runTask(HostChannel::session().call(QStringLiteral("stop"), Json(nullptr)));
    overlay->endSession();
    // The session counts the stop and reaches its gate without giving up control in between. Once
    // the count reads 1 the stop is already waiting, so the release below cannot come too early.
    ASSERT_TRUE(pumpUntil([&] { return session->stops == 1; }));
    session->releaseStop();
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));

    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(journal->calls.count(QStringLiteral("saveCheckIn")), 1);
    EXPECT_EQ(journal->calls.count(QStringLiteral("close")), 1);
}

TEST_F(OverlayFixture, Close_DuringOpening_StartThatSucceedsLaterIsCancelledThenModelsUnload)
{
    session->holdStart = true;
    overlay = std::make_unique<VoiceCheckInOverlayState>(deps());
    overlay->open();
    overlay->firstFrameDrawn();
    ASSERT_TRUE(pumpUntil([&] { return session->starts == 1; }));

    overlay->endSession();  // the close button
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    // Nothing has started yet, so there is nothing to cancel at the moment of closing.
    EXPECT_EQ(session->cancels, 0);
    overlay.reset();        // the shell lets go of the overlay; the start still holds the session
    // One reference is the fixture's own; the other belongs to the start that is still pending.
    EXPECT_EQ(session.use_count(), 2);
    session->releaseStart();
    ASSERT_TRUE(pumpUntil([&] { return journal->calls.contains(QStringLiteral("unloadModels")); }));

    // The late start succeeds and leaves the session recording with no overlay to use it. It must
    // therefore be cancelled before it is disposed, and the models stay loaded until both are
    // done.
    EXPECT_EQ(callsFrom(QStringLiteral("close")), (QStringList{"close", "cancel", "dispose", "unloadModels"}));
    EXPECT_FALSE(journal->calls.contains(QStringLiteral("stopAndTranscribe")));
    EXPECT_EQ(host, (QStringList{"recordingState true", "windowMode \"compact\"", "windowMode \"full\"", "recordingState false"}));
}

TEST_F(OverlayFixture, Start_Fails_ErrorPhaseFor1400MsThenClosesInFullMode)
{
    // A missing device has a text of its own; the other two failures share the permission text.
    const struct {
        VoiceStartFailure failure;
        QString text;
    } cases[] = {
        {VoiceStartFailure::permission, QStringLiteral("Microphone permission required.")},
        {VoiceStartFailure::other, QStringLiteral("Microphone permission required.")},
        {VoiceStartFailure::noInputDevice, QStringLiteral("No microphone found. Connect one and try again.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        journal->calls.clear();
        host.clear();
        session = std::make_shared<ScriptedVoiceSession>(journal);
        session->startResult = false;
        session->failure = c.failure;
        overlay = std::make_unique<VoiceCheckInOverlayState>(deps());
        overlay->open();
        overlay->firstFrameDrawn();
        ASSERT_TRUE(pumpUntil([&] { return closed(); }));

        // The list has neither a stop nor a cancel, because a start that returned false left
        // nothing recording. The error closes by itself after its wait, unlike the notices after
        // an ended check-in, which stay until dismissed.
        EXPECT_EQ(callsFrom(QStringLiteral("start")), (QStringList{"start", "sleep 1400 error", "close", "dispose", "unloadModels"}));
        // Still readable here because the overlay has been disposed but not destroyed.
        EXPECT_EQ(overlay->errorText(), c.text);
        EXPECT_FALSE(journal->calls.contains(QStringLiteral("saveCheckIn")));
        EXPECT_EQ(host.last(), QStringLiteral("recordingState false"));
        EXPECT_EQ(host.filter(QStringLiteral("windowMode")).last(), QStringLiteral("windowMode \"full\""));
    }
}

// The microphone lost mid-session ends it as End does: what was heard is saved when there is
// enough of it, and the overlay says the microphone stopped until the user dismisses it.
TEST_F(OverlayFixture, CaptureLost_EndsLikeEnd_SavesWhatWasHeardAndSaysSoUntilDismissed)
{
    // With the 1500 ms minimum, 24000 ms of speech is enough for a row and 800 ms is not, so the
    // same loss is seen once with a save and once without.
    const struct {
        std::int64_t speechMs;
        bool saved;
        QString text;
    } cases[] = {
        {24000, true, QStringLiteral("The microphone stopped. Your check-in was saved up to that moment.")},
        {800, false, QStringLiteral("The microphone stopped before Velsa heard enough to save a check-in.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speechMs);
        journal->calls.clear();
        session = std::make_shared<ScriptedVoiceSession>(journal);
        session->speech = c.speechMs;
        givenListening();

        session->loseMicrophone();
        ASSERT_TRUE(pumpUntil([&] { return overlay->awaitingDismissal(); }));
        session->loseMicrophone();  // a second report changes nothing

        EXPECT_EQ(overlay->phaseName(), QStringLiteral("error"));
        EXPECT_EQ(overlay->errorText(), c.text);
        // One stop although the loss was reported twice.
        EXPECT_EQ(session->stops, 1);
        EXPECT_EQ(journal->calls.contains(QStringLiteral("saveCheckIn")), c.saved);
        EXPECT_TRUE(journal->calls.contains(QStringLiteral("notice ") + c.text)) << "for the Today list";
        EXPECT_FALSE(journal->calls.contains(QStringLiteral("close")));
        overlay->endSession();  // the close button or "OK"
        ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    }
}

// Another microphone took over: the check-in goes on, and the panel says through which.
TEST_F(OverlayFixture, InputChanged_WhileListening_GoesOnAndSaysThroughWhich)
{
    givenListening();
    EXPECT_EQ(overlay->inputNotice(), QString());

    // The notice is expected as soon as the signal returns, with no turn of the event loop in
    // between.
    session->changeInput(QStringLiteral("USB Microphone"));

    EXPECT_EQ(overlay->inputNotice(), QStringLiteral("Now listening through USB Microphone"));
    EXPECT_EQ(overlay->phase(), Phase::listening);
    EXPECT_EQ(session->stops, 0);
}

// A start that throws (no microphone permission, speech detection not ready) is a failed
// start: the error phase, then the close, with the session disposed and the models unloaded,
// also when the overlay was closed while the start was pending.
TEST_F(OverlayFixture, Start_Throws_FailedStartClosesDisposesAndUnloads)
{
    for (const bool closedWhileStarting : {false, true}) {
        SCOPED_TRACE(closedWhileStarting);
        journal->calls.clear();
        session = std::make_shared<ScriptedVoiceSession>(journal);
        session->startError = std::make_exception_ptr(std::runtime_error("speech detection not ready"));
        // In the second pass the error stays behind the gate until the overlay has closed, so it
        // surfaces when nobody can see it any more.
        session->holdStart = closedWhileStarting;
        overlay = std::make_unique<VoiceCheckInOverlayState>(deps());
        overlay->open();
        overlay->firstFrameDrawn();
        if (closedWhileStarting) {
            ASSERT_TRUE(pumpUntil([&] { return session->starts == 1; }));
            overlay->endSession();
            ASSERT_TRUE(pumpUntil([&] { return closed(); }));
            session->releaseStart();
        }
        ASSERT_TRUE(pumpUntil([&] { return journal->calls.contains(QStringLiteral("unloadModels")); }));
        // The condition is never true, so this simply runs the event loop for 20 ms. A surplus
        // step that came late would then show up in the exact lists and counts below.
        pumpUntil([] { return false; }, 20);

        if (closedWhileStarting) {
            // There is no "sleep 1400 error" here: the overlay was already closed, so the failure
            // is not shown, but the disposal and the unload still follow.
            EXPECT_EQ(callsFrom(QStringLiteral("start")), (QStringList{"start", "close", "dispose", "unloadModels"}));
        } else {
            EXPECT_EQ(callsFrom(QStringLiteral("start")), (QStringList{"start", "sleep 1400 error", "close", "dispose", "unloadModels"}));
            EXPECT_EQ(overlay->errorText(), QStringLiteral("Microphone permission required."));
        }
        EXPECT_EQ(session->disposes, 1);
        // A start that threw left no recording to cancel, in contrast to a late start that
        // succeeds.
        EXPECT_EQ(session->cancels, 0);
        EXPECT_EQ(host.filter(QStringLiteral("windowMode")).last(), QStringLiteral("windowMode \"full\""));
        // Cleared at the end of the pass so that the next one looks only at its own host messages.
        host.clear();
    }
}

TEST_F(OverlayFixture, Start_BaselineLoadFails_StartsWithoutFrameBaseline)
{
    // The baseline load throws "database locked". The check-in must start all the same, with no
    // baseline handed to the session.
    store->snapshotsFail = true;
    givenListening();
    EXPECT_EQ(session->starts, 1);
    EXPECT_FALSE(session->startBaseline.has_value());
    EXPECT_EQ(journal->calls.count(QStringLiteral("fetchRecentFeatureSnapshots")), 1);  // one shared load
}

TEST_F(OverlayFixture, FinishSession_WriteFails_NothingAnnouncedClipDeletedAndErrorSaysWhy)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString text;
    };
    // The kind of store failure picks the reason in the text; an error of another type gets the
    // sentence without a reason.
    const Case cases[] = {
        {"disk full", std::make_exception_ptr(StoreError(StoreFailure::noSpace, "database or disk is full")),
         QStringLiteral("Your check-in could not be saved — the disk is full.")},
        {"damaged store", std::make_exception_ptr(StoreError(StoreFailure::damaged, "cannot open database: the file is damaged")),
         QStringLiteral("Your check-in could not be saved — Velsa's database is damaged.")},
        {"anything else", std::make_exception_ptr(std::runtime_error("constraint failed")),
         QStringLiteral("Your check-in could not be saved.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        journal->calls.clear();
        tracked.clear();
        session = std::make_shared<ScriptedVoiceSession>(journal);
        const QString clip = dirs.documents() + QStringLiteral("/recordings/conv_1772355000000.opus");
        QDir().mkpath(QFileInfo(clip).absolutePath());
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        session->clipPath = clip;
        // The write outlives the passes, so each case replaces the error left by the one before.
        write.failWith = c.error;
        givenListening();
        endThenDismissNotice();

        // Between the failed write and the notice there is no "notify", "saved" or "track": nobody
        // is told of a row that does not exist.
        EXPECT_EQ(callsFrom(QStringLiteral("saveCheckIn")), (QStringList{"saveCheckIn", "notice " + c.text, "close", "dispose", "unloadModels"}));
        EXPECT_EQ(overlay->errorText(), c.text);
        EXPECT_TRUE(tracked.empty());
        EXPECT_FALSE(QFile::exists(clip)) << "a clip without its row";
    }
}

TEST_F(OverlayFixture, FinishSession_SavedWithoutClipOrFeatures_AnnouncedAndErrorSaysWhatIsMissing)
{
    struct Case {
        const char *name;
        // A null pointer in either error field means that this step succeeds, so each case breaks
        // exactly one of the two.
        std::exception_ptr clipError;
        std::exception_ptr signalsError;
        QString text;
    };
    const Case cases[] = {
        {"documents full", std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "cannot write clip")), nullptr,
         QStringLiteral("Your check-in was saved without its recording — the disk is full.")},
        {"clip write failed", std::make_exception_ptr(std::runtime_error("encoder failed")), nullptr,
         QStringLiteral("Your check-in was saved without its recording.")},
        {"features failed", nullptr, std::make_exception_ptr(std::runtime_error("extractor broke")),
         QStringLiteral("Your check-in was saved, but not all of it could be stored.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        journal->calls.clear();
        tracked.clear();
        session = std::make_shared<ScriptedVoiceSession>(journal);
        session->clipError = c.clipError;
        session->signalsError = c.signalsError;
        // Otherwise the rows stored in the previous pass would satisfy the check below even if
        // this pass wrote nothing.
        write.stored.reset();
        givenListening();
        endThenDismissNotice();

        ASSERT_TRUE(write.stored.has_value());
        // A part is missing from the row exactly when its own step failed; the other part is
        // stored as usual.
        EXPECT_EQ(write.stored->clipPath.has_value(), !c.clipError);
        EXPECT_EQ(write.stored->signals.has_value(), !c.signalsError);
        EXPECT_TRUE(journal->calls.contains(QStringLiteral("saved 41")));
        EXPECT_TRUE(journal->calls.contains(QStringLiteral("notify")));
        EXPECT_TRUE(journal->calls.contains(QStringLiteral("notice ") + c.text));
        // The notice takes the place of the captured phase, which would have told the user that
        // all went well.
        EXPECT_FALSE(journal->calls.contains(QStringLiteral("sleep 1200 captured")));
        EXPECT_EQ(overlay->errorText(), c.text);
        ASSERT_EQ(tracked.size(), 1u);
        EXPECT_EQ(tracked[0]["has_voice_clip"], !c.clipError);
    }
}

TEST_F(OverlayFixture, FinishSession_NotificationFails_SaveContinues)
{
    // These frames make the check-in qualify for "stress", so that a notification is attempted at
    // all.
    session->frames = stressedFrames();
    session->durationMs = 360000;
    fireFails = true;
    givenListening();
    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    EXPECT_TRUE(journal->calls.contains(QStringLiteral("sleep 1200 captured")));
    // The bus is notified directly after the failed attempt, so the error neither stops nor
    // reorders the steps that follow.
    EXPECT_EQ(journal->indexOf(QStringLiteral("notify")), journal->indexOf(QStringLiteral("fireIntervention 41 ext")) + 1);
}

TEST_F(OverlayFixture, Ticker_ReachesFortyFiveMinutes_EndsAndSavesLikeEnd)
{
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T08:30:00Z"), Qt::ISODate);
    Clock::setNowForTest(now);
    givenListening();
    EXPECT_EQ(overlay->elapsedTextNow(), QStringLiteral("0:00"));  // the first read takes the start

    // 2699 seconds is one second short of 45 minutes, and 2700 is the first value that ends the
    // session. Calling _tick() directly with a set clock avoids waiting on a real timer.
    Clock::setNowForTest(now.addSecs(2699));
    overlay->_tick();
    EXPECT_EQ(overlay->elapsedTextNow(), QStringLiteral("44:59"));
    EXPECT_EQ(session->stops, 0);
    Clock::setNowForTest(now.addSecs(2700));
    overlay->_tick();
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    EXPECT_EQ(session->stops, 1);
    EXPECT_TRUE(journal->calls.contains(QStringLiteral("sleep 1200 captured")));
}

TEST_F(OverlayFixture, Ticker_FortyFiveMinutesRecordedBeforeTheClock_EndsAndSaves)
{
    // A capture fed faster than real time (a WAV file) fills the recorder before 45 minutes pass.
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T08:30:00Z"), Qt::ISODate);
    Clock::setNowForTest(now);
    givenListening();
    // Read for its effect: it fixes the start time at 08:30, so the clock set next counts as five
    // minutes elapsed.
    overlay->elapsedTextNow();
    Clock::setNowForTest(now.addSecs(300));

    // With five minutes on the clock, only the recorded length can end the session. 2,700,000 ms
    // is 45 minutes, and one millisecond less must not end it.
    session->durationMs = 2'699'999;
    overlay->_tick();
    EXPECT_EQ(session->stops, 0);
    session->durationMs = 2'700'000;
    overlay->_tick();
    ASSERT_TRUE(pumpUntil([&] { return closed(); }));
    EXPECT_EQ(session->stops, 1);
    EXPECT_TRUE(journal->calls.contains(QStringLiteral("sleep 1200 captured")));
}

TEST_F(OverlayFixture, LiveFrame_MarkersChange_LatestWindowLabelAndHostReports)
{
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T08:30:00Z"), Qt::ISODate);
    Clock::setNowForTest(now);
    givenListening();
    EXPECT_EQ(overlay->latestWindowLabelNow(), QStringLiteral("Waiting for first window"));

    RealtimeFrame frame;
    // Speech that is not the user's is what makes anotherSpeaker() true below, even before there
    // are any markers.
    frame.speaking = true;
    frame.isUser = false;
    session->setFrame(frame);  // no markers yet: still waiting
    EXPECT_EQ(overlay->latestWindowLabelNow(), QStringLiteral("Waiting for first window"));
    EXPECT_TRUE(overlay->anotherSpeaker());

    frame.markers = {{"energy", 0.5}, {"stress", 0.8}};
    session->setFrame(frame);
    // The markers were set at second 0 and arrive again unchanged at second 5, so the label counts
    // five seconds from the first arrival and not from the latest frame.
    Clock::setNowForTest(now.addSecs(5));
    session->setFrame(frame);  // same values: the change time stays
    EXPECT_EQ(overlay->latestWindowLabelNow(), QStringLiteral("Latest window · 5 seconds ago"));
    // Going from 0.80 to 0.81 is already a change. The clock still stands at second 5, so the age
    // falls back to "just now".
    frame.markers[1].second = 0.81;
    session->setFrame(frame);
    EXPECT_EQ(overlay->latestWindowLabelNow(), QStringLiteral("Latest window · just now"));

    const QVariantList rows = overlay->markerRows();
    // The collapsed panel shows three rows although the frame has two markers; the third row has
    // no value and reads "Waiting".
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("status")].toString(), QStringLiteral("Above usual"));
    EXPECT_TRUE(rows[1].toMap()[QStringLiteral("gentle")].toBool());
    EXPECT_EQ(rows[2].toMap()[QStringLiteral("status")].toString(), QStringLiteral("Waiting"));
}

TEST_F(OverlayFixture, ExpandCollapse_HostFollowsAndRowsGrow)
{
    givenListening();
    RealtimeFrame frame;
    frame.markers = {{"energy", 0.5}};
    session->setFrame(frame);
    overlay->expandMonitoring();
    // Six rows appear although the frame carries only energy. Breathing is the exception: its row
    // is added once a frame contains it, making seven.
    EXPECT_EQ(overlay->markerRows().size(), 6);  // no breathing yet
    frame.markers.emplace_back("breathing", 0.4);
    session->setFrame(frame);
    EXPECT_EQ(overlay->markerRows().size(), 7);
    overlay->collapseMonitoring();
    EXPECT_EQ(overlay->markerRows().size(), 3);
    // Expanding asks for the full window and collapsing for the compact one. The session is still
    // running, so no "recordingState false" follows.
    EXPECT_EQ(host, (QStringList{"recordingState true", "windowMode \"compact\"", "windowMode \"full\"", "windowMode \"compact\""}));
}

TEST_F(OverlayFixture, Launcher_StartRequests_OneOverlayUntilClosed)
{
    int made = 0;
    VoiceCheckInLauncherDeps launcherDeps;
    // Runs once for each overlay the launcher makes, so `made` counts overlays. The launcher's
    // dependencies are swapped for the scripted ones except for its own close action, through
    // which it learns that the overlay is finished.
    launcherDeps.adjust = [&](VoiceCheckInDeps &d) {
        ++made;
        VoiceCheckInDeps mine = deps();
        mine.closeAction = d.closeAction;  // the launcher's own close
        d = mine;
    };
    VoiceCheckInLauncher launcher(launcherDeps);
    DesktopSessionBridge::startRequested().fire();
    ASSERT_TRUE(launcher.recording());
    VoiceCheckInOverlayState *first = launcher.overlayState();
    DesktopSessionBridge::startRequested().fire();  // a second "start" changes nothing
    launcher.onRecord();
    EXPECT_EQ(launcher.overlayState(), first);
    EXPECT_EQ(made, 1);

    // The launcher has already opened the overlay, so the test supplies just the first frame.
    first->firstFrameDrawn();
    ASSERT_TRUE(pumpUntil([&] { return first->phase() == Phase::listening; }));
    // The launcher deletes the overlay after the close, which would leave `first` dangling. The
    // QPointer turns null at that moment and gives the test something to wait for.
    QPointer<VoiceCheckInOverlayState> watched(first);
    first->endSession();
    ASSERT_TRUE(pumpUntil([&] { return !watched; }));  // closed, disposed and deleted
    EXPECT_FALSE(launcher.recording());
    EXPECT_EQ(host.last(), QStringLiteral("recordingState false"));
    // After the close a new request must build a second overlay, which takes `made` to 2.
    DesktopSessionBridge::startRequested().fire();
    EXPECT_TRUE(launcher.recording());
    EXPECT_EQ(made, 2);
}

namespace {
// Hands out the same recorder on each call, so its use count shows who else holds it.
struct ShellRecorderSource : QObject, RecorderSource {
    std::shared_ptr<AudioRecordingService> recorder = std::make_shared<AudioRecordingService>();
    std::shared_ptr<AudioRecordingService> sharedRecorder() const override { return recorder; }
};
} // namespace

TEST_F(OverlayFixture, Launcher_RecorderSource_SessionRecordsOnTheShellsRecorder)
{
    ShellRecorderSource shell;
    long holdersWhenMade = 0;
    VoiceCheckInLauncherDeps launcherDeps;
    launcherDeps.adjust = [&](VoiceCheckInDeps &d) {
        // Read before `d` is overwritten, because the session the launcher built on the shell's
        // recorder is replaced by the scripted one below.
        holdersWhenMade = shell.recorder.use_count();
        VoiceCheckInDeps mine = deps();
        mine.closeAction = d.closeAction;
        d = mine;
    };
    VoiceCheckInLauncher launcher(launcherDeps);
    launcher.setRecorderSource(&shell);
    EXPECT_EQ(shell.recorder.use_count(), 2);  // this test and the launcher

    launcher.onRecord();
    // Above the two holders counted earlier, so something made for this overlay took the shell's
    // recorder too. The exact number is left open.
    EXPECT_GT(holdersWhenMade, 2);  // and the new overlay's session

    // This local hides the fixture's `overlay`, which stays empty here because the launcher owns
    // the one under test.
    VoiceCheckInOverlayState *overlay = launcher.overlayState();
    ASSERT_NE(overlay, nullptr);
    overlay->firstFrameDrawn();
    ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == Phase::listening; }));
    QPointer<VoiceCheckInOverlayState> watched(overlay);
    overlay->endSession();
    // Waits until the launcher has deleted the overlay, so that none of its steps are pending when
    // the locals above go out of scope.
    ASSERT_TRUE(pumpUntil([&] { return !watched; }));
}
