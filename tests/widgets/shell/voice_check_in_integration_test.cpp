// SPDX-License-Identifier: MIT
// The overlay over the real voice session (scripted capture and models) and the real
// repository on a temporary database.
#include "widgets/shell/voice_check_in_overlay_state.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "platform/system/keep_awake_fake.h"
#include "services/host/desktop_session_bridge.h"
#include "data/log_change_bus.h"
#include "data/owner_profile_service.h"
#include "support/fake_audio_capture.h"
#include "support/fake_voice_ports.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Tests call givenListening() first, feed audio with speak(), then script the detector through
// `vad` before ending the session. The overlay answers through two callbacks: `closed` turns true
// on its close request, and `savedId` is filled by the saved action, so an empty `savedId` after
// the close means no save was announced.
struct VoiceCheckInIntegration : ::testing::Test {
    TempAppDirs dirs;
    std::shared_ptr<FakeAudioCapture::Script> script = std::make_shared<FakeAudioCapture::Script>();
    std::shared_ptr<ScriptedVad> vad = std::make_shared<ScriptedVad>();
    // The recorder owns the fake capture, but both share `script`, so a test can still push chunks
    // and read the cancel count.
    std::shared_ptr<AudioRecordingService> recorder =
        std::make_shared<AudioRecordingService>(std::make_unique<FakeAudioCapture>(script));
    LogChangeBus bus;
    std::unique_ptr<VoiceCheckInOverlayState> overlay;
    bool closed = false;
    std::optional<std::int64_t> savedId;

    void TearDown() override
    {
        // `closed` and `savedId` are declared after the overlay and would be destroyed before it,
        // although its callbacks write to them. Resetting it here ends it while they still exist.
        overlay.reset();
    }

    void givenListening()
    {
        const VoiceInputDeps voice = standInVoiceInput(vad);
        VoiceCheckInDeps deps;
        deps.session = std::make_shared<ControllerVoiceSession>(recorder, voice);
        deps.store = CheckInStore::over(HealthItemsRepository{});
        deps.save.changeBus = &bus;
        deps.keepAwake = std::make_shared<RecordingKeepAwake>();
        deps.closeAction = [this] { closed = true; };
        deps.save.savedAction = [this](std::int64_t id) { savedId = id; };
        deps.save.refreshBaselines = [] {};
        deps.unloadModels = [] {};
        deps.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        overlay = std::make_unique<VoiceCheckInOverlayState>(deps);
        overlay->open();
        overlay->firstFrameDrawn();
        ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == VoiceCheckInOverlayState::Phase::listening; }));
    }
    void speak(int seconds)
    {
        // Eight chunks of 2000 samples make one second at 16 kHz, so speak(3) pushes 24 chunks, or
        // 48000 samples.
        for (int i = 0; i < seconds * 8; ++i) pushChunk(*script, rampPcm(2000));
        drainEvents();
    }
    QStringList recordings() const { return QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files); }
};
} // namespace

TEST_F(VoiceCheckInIntegration, EndSession_RealSessionAndRepository_RowWithSignalsFramesAndQualification)
{
    givenListening();
    speak(3);
    // The window spans the 48000 samples just pushed, so the whole capture counts as speech.
    vad->window = SpeechWindow{0, 48000};
    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return closed; }));

    ASSERT_TRUE(savedId.has_value());
    HealthItemsRepository repo;
    const auto row = runTask(repo.fetchObservationById(*savedId));
    ASSERT_TRUE(row.has_value());
    ASSERT_TRUE(row->voiceClipPath.has_value());
    EXPECT_TRUE(QFile::exists(*row->voiceClipPath));
    EXPECT_EQ(recordings(), QStringList{QFileInfo(*row->voiceClipPath).fileName()});  // no raw file left
    const auto qualification = runTask(repo.getInterventionQualification(*savedId));
    ASSERT_TRUE(qualification.has_value());
    EXPECT_EQ((*qualification)["duration_ms"], 3000);
    // A three-second check-in still gets a qualification stored, one that says it is not eligible.
    EXPECT_EQ((*qualification)["eligible"], false);
}

TEST_F(VoiceCheckInIntegration, EndSession_StopFails_CaptureCancelledRawFileRemovedNothingSaved)
{
    givenListening();
    speak(2);
    ASSERT_EQ(recordings().size(), 1);  // the raw capture
    // Set after speak(), so listening runs normally and the failure falls into the stop.
    vad->endFails = true;
    overlay->endSession();
    ASSERT_TRUE(pumpUntil([&] { return closed; }));

    EXPECT_EQ(script->cancels, 1);
    EXPECT_FALSE(script->recording);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_FALSE(savedId.has_value());
}
