// SPDX-License-Identifier: MIT
// The conversation scene as QML: the microphone button, the progress dots, "See my results",
// the processing view and the scene's `onFinish`.
#include "onboarding/conversation/conversation_scene_state.h"

#include "onboarding/persona/kivo_voice.h"
#include "onboarding/conversation/scripted_answer_capture.h"
#include "platform/audio/audio_player_fake.h"
#include "support/page_harness.h"
#include "utils/async/timer_source.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Phase = ConversationSceneState::Phase;

namespace {

// Picks the dots out by their exact width of 7, so other children of the row, whatever they are,
// add no colour. The colours come in childItems order, which lets the test compare the whole list
// with an expected row.
QList<QColor> dotColors(QQuickItem *dots)
{
    QList<QColor> out;
    for (QQuickItem *child : dots->childItems())
        if (child->width() == 7) out << child->property("color").value<QColor>();
    return out;
}

TEST(ConversationSceneView, DotsFillPerAnswerAndSeeMyResultsCallsOnFinishOnce)
{
    // The clock is installed before the voice and the page are built, so whatever they take from
    // the current timer source is already manual.
    ManualTimerSource clock;
    TimerSource::setCurrentForTest(&clock);
    ClipKivoVoice voice([] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString()));
    KivoVoice::setInstanceForTest(&voice);
    auto script = std::make_shared<CaptureScript>();
    // Two clips for three answers: the third stop finds the queue empty and gives a clip without a
    // path. The test still expects that answer to be counted and its dot to fill.
    script->clips = {QStringLiteral("/c/1.opus"), QStringLiteral("/c/2.opus")};
    ConversationSceneState::setDefaultCaptureFactoryForTest(ScriptedAnswerCapture::factory(script));
    {
        PageHarness h;
        OnboardingState answers;
        ASSERT_TRUE(h.load(QStringLiteral("ConversationScene"), {{"onboardingState", QVariant::fromValue<QObject *>(&answers)}}));
        auto *state = qobject_cast<ConversationSceneState *>(h.pageState());
        ASSERT_TRUE(state);
        QObject finishCount;
        QJSEngine *engine = qmlEngine(h.page());
        // The callback appends one x per call, so the length of objectName is the number of times
        // onFinish ran.
        QJSValue makeCallback = engine->evaluate(QStringLiteral("(function(o) { return function() { o.objectName += 'x'; }; })"));
        h.page()->setProperty("onFinish", QVariant::fromValue(makeCallback.call({engine->newQObject(&finishCount)})));
        // newQObject hands ownership to the JavaScript engine. Without this line the garbage
        // collector could delete an object that lives on the stack.
        QJSEngine::setObjectOwnership(&finishCount, QJSEngine::CppOwnership);

        // Steps the manual clock 1 ms at a time with one event loop pass between steps, for at
        // most 60000 steps. The condition is tested before the clock moves, so one that already
        // holds costs no scene time.
        const auto run = [&](const std::function<bool()> &done) {
            for (int ms = 0; ms < 60000; ++ms) {
                ::pumpUntil([] { return false; }, 0); // one pass over the loop
                if (done()) return true;
                clock.advance(1ms);
            }
            return false;
        };
        QQuickItem *dots = h.find(QStringLiteral("progressDots"));
        ASSERT_TRUE(dots);
        const QColor teal("#0F766E"), grey("#E2E8F0");
        for (int answer = 0; answer < 3; ++answer) {
            ASSERT_TRUE(run([&] { return state->phase() == Phase::AwaitUser; }))
                << int(state->phase()) << " busy " << state->busyOffClock() << " sleepers " << clock.sleepers() << " turns " << state->turns().size() << " t " << clock.elapsedMs();
            EXPECT_TRUE(h.hasText(QStringLiteral("Tap and answer out loud")));
            ASSERT_TRUE(h.click(QStringLiteral("micButton")));
            ASSERT_TRUE(run([&] { return state->answerRecording(); }));
            EXPECT_TRUE(h.hasText(QStringLiteral("Listening… tap when you're done")));
            ASSERT_TRUE(h.click(QStringLiteral("micButton")));
            ASSERT_TRUE(run([&] { return state->answerCount() == answer + 1; }));
            // With answer at 1 the expected row is teal, teal, grey.
            QList<QColor> expected{grey, grey, grey};
            for (int i = 0; i <= answer; ++i) expected[i] = teal;
            EXPECT_TRUE(PageHarness::pumpUntil([&] { return dotColors(dots) == expected; }, 5000)) << answer; // 250-ms fade
        }
        ASSERT_TRUE(run([&] { return state->phase() == Phase::Done; }));
        EXPECT_TRUE(h.waitForText(QStringLiteral("See my results")));
        EXPECT_FALSE(h.hasText(QStringLiteral("Tap and answer out loud")));
        ASSERT_TRUE(h.click(QStringLiteral("seeResultsButton")));
        EXPECT_TRUE(h.waitForText(QStringLiteral("Analyzing your voice…")));
        EXPECT_TRUE(h.hasText(QStringLiteral("One moment while I read what I heard — then I'll take you home.")));
        EXPECT_FALSE(h.hasText(QStringLiteral("See my results")));
        // Asks a second time, past the button, while the first request is already under way; the
        // single x below shows that it adds no second finish.
        state->seeResults();
        PageHarness::pumpUntil([] { return false; }, 50);
        EXPECT_EQ(finishCount.objectName(), QStringLiteral("x"));
        EXPECT_EQ(answers.count(), 3);
    }
    // The overrides are undone after the inner block, once the page that used them is gone.
    ConversationSceneState::setDefaultCaptureFactoryForTest({});
    KivoVoice::setInstanceForTest(nullptr);
    TimerSource::setCurrentForTest(nullptr);
}

} // namespace
