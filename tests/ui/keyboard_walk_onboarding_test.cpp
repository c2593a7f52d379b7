// SPDX-License-Identifier: MIT
// The first run by keyboard alone, in the app's real frame at the smallest window: splash, meet,
// e-mail and code, microphone, three answers and "See my results", with real key events into
// the window and the accessible dump as a screen reader's view. At every step the walk first
// presses Enter, as a user who trusts the screen to start on its main action; an Enter that
// reached nothing is counted as lost and the walk Tabs to the action. The keys of each step are
// printed and checked. Then the sign-in fields: Tab and Shift+Tab leave them, the focus ring is
// the field's own box, the code's caret stands where the next digit goes, and the focus comes
// back to a field when what held it goes away. The persona is silent, the clock manual, the
// sign-in the local stand-in and the answers a scripted capture.
#include "cloud_standin.h"
#include "devtools/ui_inspector.h"
#include "onboarding/conversation/conversation_scene_state.h"
#include "onboarding/conversation/scripted_answer_capture.h"
#include "onboarding/persona/kivo_voice.h"
#include "platform/audio/audio_player_fake.h"
#include "services/analytics/analytics_service.h"
#include "services/auth/auth_service.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "support/page_harness.h"
#include "ui/app_routes.h"
#include "ui/navigator.h"
#include "utils/async/timer_source.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <QAccessible>

#include <iostream>

using namespace std::chrono_literals;

namespace {

struct StepKeys {
    QString step;
    int keys = 0;        // every key pressed, typed characters included
    int typed = 0;       // of which characters typed into a field
    int lostEnters = 0;  // Enters that reached no control
};

// The part of an item that shows: its scene rectangle cut by every clipping parent.
QRectF shownRect(const QQuickItem *item)
{
    QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->clip()) r &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    return r;
}

bool within(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p == ancestor) return true;
    return false;
}

class OnboardingKeyboardWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin.start();
        qputenv("VELSA_API_BASE", QByteArray::fromStdString(standin.apiBase()));
        qputenv("VELSA_SITE_BASE", QByteArray::fromStdString(standin.siteBase()));
        TimerSource::setCurrentForTest(&clock);
        KivoVoice::setInstanceForTest(&voice);
        ConversationSceneState::setDefaultCaptureFactoryForTest(ScriptedAnswerCapture::factory(script));
        h = std::make_unique<PageHarness>(360, 560);
        AuthService::configure();
        RestoreService::configure();
        ProfileSyncService::configure();
        runTask(AnalyticsService::instance().initialize(QString()));
    }
    void TearDown() override
    {
        runTask(AnalyticsService::instance().settled());
        h.reset();
        ConversationSceneState::setDefaultCaptureFactoryForTest({});
        KivoVoice::setInstanceForTest(nullptr);
        TimerSource::setCurrentForTest(nullptr);
        standin.stop();
        qunsetenv("VELSA_API_BASE");
        qunsetenv("VELSA_SITE_BASE");
    }

    QString focusedObject() const
    {
        QQuickItem *item = h->window()->activeFocusItem();
        return item ? item->objectName() : QString();
    }
    // The focused control as the accessible dump reads it.
    UiAccessibleInfo focusedControl() const
    {
        for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h->window()))
            if (a.control && a.focused) return a;
        return {};
    }
    QString focusedName() const { return focusedControl().name; }
    QQuickItem *item(const char *objectName) const { return h->find(QString::fromUtf8(objectName)); }
    QStringList listedTexts() const
    {
        QStringList texts;
        for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h->window()))
            if (!a.control) texts << a.item.text;
        return texts;
    }

    // Shown texts and controls (buttons, fields), with the part of each that shows.
    std::vector<std::pair<QQuickItem *, QRectF>> shownTextsAndControls() const
    {
        std::vector<std::pair<QQuickItem *, QRectF>> found;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (!i->isVisible()) return;
            const bool field = i->inherits("QQuickTextInput");
            const bool text = i->inherits("QQuickText") && !i->property("text").toString().isEmpty();
            const bool control = field || i->inherits("QQuickAbstractButton");
            const QRectF r = shownRect(i);
            if ((text || control) && UiInspector::isShown(i) && r.width() > 0.5 && r.height() > 0.5) found.emplace_back(i, r);
            if (field) return;  // its placeholder is part of it
            for (QQuickItem *c : i->childItems()) walk(c);
        };
        walk(h->window()->contentItem());
        return found;
    }
    static QString rectText(const QRectF &r) { return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }
    static QString label(const QQuickItem *i)
    {
        const QString text = i->property("text").toString();
        return text.isEmpty() ? i->objectName() : text;
    }
    // Lets the window lay out and draw one frame (positioners place their children then).
    void waitFrame() const
    {
        bool swapped = false;
        const auto c = QObject::connect(h->window(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        h->window()->update();
        PageHarness::pumpUntil([&] { return swapped; });
        QObject::disconnect(c);
    }
    // Texts and controls that overlap, one inside the other excepted (a label in its button).
    QStringList overlaps() const
    {
        waitFrame();
        const auto shown = shownTextsAndControls();
        QStringList out;
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const auto &[a, ra] = shown[i];
                const auto &[b, rb] = shown[j];
                if (within(a, b) || within(b, a)) continue;
                const QRectF cut = ra & rb;
                if (cut.width() > 0.5 && cut.height() > 0.5)
                    out << QStringLiteral("%1 %2 / %3 %4").arg(label(a), rectText(ra), label(b), rectText(rb));
            }
        return out;
    }

    // The app's focus ring, when it shows.
    QRectF ringRect() const
    {
        auto *ring = qobject_cast<QQuickItem *>(h->findObject(QStringLiteral("focusRing")));
        if (!ring || !ring->isVisible() || !ring->parentItem()->isVisible()) return {};
        const double halo = ring->property("border").value<QObject *>()->property("width").toDouble();  // white, outside it
        return ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).adjusted(-halo, -halo, halo, halo);
    }
    double ringRadius() const { return h->findObject(QStringLiteral("focusRing"))->property("radius").toDouble(); }
    // Shown texts the ring crosses, those of the ringed control excepted.
    QStringList textsUnderTheRing() const
    {
        waitFrame();
        const QRectF ring = ringRect();
        QQuickItem *ringed = h->window()->activeFocusItem();
        QStringList out;
        for (const auto &[i, r] : shownTextsAndControls()) {
            if (!i->inherits("QQuickText") || (ringed && within(i, ringed))) continue;
            const QRectF cut = ring & r;
            if (cut.width() > 0.5 && cut.height() > 0.5) out << label(i);
        }
        return out;
    }

    // Runs the loop and the manual clock until `done` holds (virtual time, a generous ceiling).
    bool run(const std::function<bool()> &done, std::chrono::milliseconds most = 120s)
    {
        for (std::chrono::milliseconds t{0}; t < most; t += 5ms) {
            ::pumpUntil([] { return false; }, 0);
            if (done()) return true;
            clock.advance(5ms);
        }
        return done();
    }

    void press(StepKeys &s, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(h->window(), key, mods);
        QCoreApplication::processEvents();
        ++s.keys;
    }
    void type(StepKeys &s, const QString &text)
    {
        for (const QChar ch : text) {
            QTest::keyClick(h->window(), ch.toLatin1());
            ++s.keys;
            ++s.typed;
        }
        QCoreApplication::processEvents();
    }
    // Enter on the control `objectName`: Enter first; when it reached something else (or
    // nothing), Tab until the control has the focus, then Enter.
    ::testing::AssertionResult enterOn(StepKeys &s, const QString &objectName)
    {
        const bool there = focusedObject() == objectName;
        press(s, Qt::Key_Return);
        if (there) return ::testing::AssertionSuccess();
        ++s.lostEnters;
        for (int i = 0; i < 12 && focusedObject() != objectName; ++i) press(s, Qt::Key_Tab);
        if (focusedObject() != objectName)
            return ::testing::AssertionFailure() << "Tab never reached " << objectName.toStdString();
        press(s, Qt::Key_Return);
        return ::testing::AssertionSuccess();
    }

    // A scene with one control, seen at the window's smallest size: nothing overlaps; a Tab
    // (not counted: the focus was checked before) keeps the focus and shows the ring around
    // the control, crossing no text.
    void lookAtOneControlScene(const QString &where)
    {
        SCOPED_TRACE(where.toStdString());
        EXPECT_EQ(overlaps().join(u'|').toStdString(), "");
        QQuickItem *focused = h->window()->activeFocusItem();
        QTest::keyClick(h->window(), Qt::Key_Tab);
        EXPECT_EQ(h->window()->activeFocusItem(), focused);
        EXPECT_TRUE(PageHarness::pumpUntil([&] { return ringRect().contains(shownRect(focused)); })) << "the ring goes round it";
        EXPECT_GT(ringRadius(), 17) << "and round its corners (each of these controls is rounded)";
        EXPECT_EQ(textsUnderTheRing().join(u'|').toStdString(), "");
    }

    CloudStandin standin;
    ManualTimerSource clock;
    ClipKivoVoice voice{[] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString())};
    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::unique_ptr<PageHarness> h;
};

} // namespace

TEST_F(OnboardingKeyboardWalk, WholeFirstRun_EachSceneStartsOnItsMainAction_NoEnterIsLost)
{
    using Phase = ConversationSceneState::Phase;
    std::vector<StepKeys> steps;
    const auto step = [&](const char *name) -> StepKeys & { return steps.emplace_back(StepKeys{QString::fromUtf8(name)}); };

    ASSERT_TRUE(h->load(QStringLiteral("SplashPage")));
    h->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h->window()));
    EXPECT_EQ(overlaps().join(u'|').toStdString(), "");
    clock.advance(2400ms);
    ASSERT_TRUE(h->waitForText(QStringLiteral("Nice to meet you")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h->find(QStringLiteral("splashPage")) == nullptr; }));
    step("splash");

    // Meet: the button wakes once the five lines have been spoken and has the focus then.
    QQuickItem *meetButton = h->find(QStringLiteral("meetNextButton"));
    ASSERT_TRUE(meetButton);
    ASSERT_TRUE(run([&] { return meetButton->isEnabled(); }));
    EXPECT_EQ(focusedName().toStdString(), "Nice to meet you");
    lookAtOneControlScene(QStringLiteral("meet"));
    ASSERT_TRUE(enterOn(step("meet"), QStringLiteral("meetNextButton")));
    ASSERT_TRUE(h->waitForText(QStringLiteral("Where can I reach you?")));

    // E-mail: the field has the focus; Enter in it sends.
    StepKeys &email = step("email address");
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedObject() == QLatin1String("emailField"); }));
    EXPECT_EQ(focusedName().toStdString(), "Email address");
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h->find(QStringLiteral("meetKivoScene")) == nullptr; }));
    EXPECT_EQ(overlaps().join(u'|').toStdString(), "");
    type(email, QStringLiteral("ana@example.com"));
    press(email, Qt::Key_Return);
    ASSERT_TRUE(h->waitForText(QStringLiteral("Check your email.")));

    // Code: the field has the focus, is read by its name, and the sixth digit verifies.
    StepKeys &code = step("code");
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedObject() == QLatin1String("codeField"); }));
    const UiAccessibleInfo codeField = focusedControl();
    EXPECT_EQ(codeField.name.toStdString(), "Verification code");
    EXPECT_EQ(codeField.role.toStdString(), "EditableText");
    EXPECT_FALSE(listedTexts().contains(QStringLiteral("000000"))) << "the hint is the field's, not a text of its own";
    EXPECT_EQ(overlaps().join(u'|').toStdString(), "");
    type(code, QString::fromStdString(standin.code("ana@example.com").value_or("")));
    ASSERT_TRUE(h->waitForText(QStringLiteral("Enable microphone")));

    // Microphone: the button has the focus.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h->find(QStringLiteral("emailScene")) == nullptr; }));
    EXPECT_EQ(focusedName().toStdString(), "Enable microphone");
    lookAtOneControlScene(QStringLiteral("microphone"));
    ASSERT_TRUE(enterOn(step("microphone"), QStringLiteral("enableMicButton")));
    ASSERT_TRUE(run([&] { return h->find(QStringLiteral("conversationScene")) != nullptr; }));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h->find(QStringLiteral("micPrimeScene")) == nullptr; }));
    auto *convo = qobject_cast<ConversationSceneState *>(
        h->find(QStringLiteral("conversationScene"))->property("pageState").value<QObject *>());
    ASSERT_TRUE(convo);

    // Three answers: each question gives the microphone the focus back; Enter answers, Enter stops.
    for (int answer = 0; answer < 3; ++answer) {
        SCOPED_TRACE(answer);
        StepKeys &s = step(answer == 0 ? "answer 1" : answer == 1 ? "answer 2" : "answer 3");
        ASSERT_TRUE(run([&] { return convo->phase() == Phase::AwaitUser; }));
        EXPECT_EQ(focusedName().toStdString(), "Answer");
        if (answer == 0) lookAtOneControlScene(QStringLiteral("first question"));
        ASSERT_TRUE(enterOn(s, QStringLiteral("micButtonArea")));
        ASSERT_TRUE(run([&] { return convo->answerRecording(); }));
        EXPECT_EQ(focusedName().toStdString(), "Stop answering");
        ASSERT_TRUE(enterOn(s, QStringLiteral("micButtonArea")));
        ASSERT_TRUE(run([&] { return convo->answerCount() == answer + 1; }));
        QAccessibleInterface *dots = QAccessible::queryAccessibleInterface(item("progressDots"));
        ASSERT_TRUE(dots);
        EXPECT_EQ(dots->text(QAccessible::Name).toStdString(), "Answered " + std::to_string(answer + 1) + " of 3") << "what the dots show";
    }

    ASSERT_TRUE(run([&] { return convo->phase() == Phase::Done; }));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h->find(QStringLiteral("seeResultsButton")) != nullptr; }));
    EXPECT_EQ(focusedName().toStdString(), "See my results");
    lookAtOneControlScene(QStringLiteral("the conversation's end"));
    ASSERT_TRUE(enterOn(step("see my results"), QStringLiteral("seeResultsButton")));
    ASSERT_TRUE(h->waitForText(QStringLiteral("Resets"), 30000));
    EXPECT_EQ(Navigator::instance().currentPage(), AppRoutes::mainShell());

    int keys = 0, lost = 0;
    std::cout << "keys per step of a whole onboarding (typed characters in brackets):\n";
    for (const StepKeys &s : steps) {
        std::cout << "  " << s.step.toStdString() << ": " << s.keys << " (" << s.typed << " typed)"
                  << (s.lostEnters ? ", lost Enters " + std::to_string(s.lostEnters) : std::string()) << '\n';
        keys += s.keys;
        lost += s.lostEnters;
    }
    std::cout << "  in all: " << keys << ", lost Enters " << lost << '\n';

    // Every action but typing is one Enter; answering is two (answer, stop).
    const std::map<QString, int> expected = {{"splash", 0},   {"meet", 1},     {"email address", 16}, {"code", 6},
                                             {"microphone", 1}, {"answer 1", 2}, {"answer 2", 2},       {"answer 3", 2},
                                             {"see my results", 1}};
    for (const StepKeys &s : steps) {
        EXPECT_EQ(s.keys, expected.at(s.step)) << s.step.toStdString();
        EXPECT_EQ(s.lostEnters, 0) << s.step.toStdString();
    }
}

TEST_F(OnboardingKeyboardWalk, SignInFields_TabLeavesThem_OneRingOnTheBox_CaretWhereTheNextDigitGoes_FocusComesBack)
{
    StepKeys keys;  // not counted here
    ASSERT_TRUE(h->load(QStringLiteral("EmailScene")));
    h->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h->window()));
    QQuickItem *emailField = item("emailField");
    ASSERT_TRUE(emailField);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return emailField->hasActiveFocus(); }));

    // The field's box carries the ring: the same rectangle (the ring's gap all round) and corners.
    const auto ringHugs = [&](QQuickItem *field) {
        const QRectF box = shownRect(field);
        const QRectF ring = ringRect();
        const double gap = box.left() - ring.left();
        EXPECT_GT(gap, 0);
        EXPECT_NEAR(ring.right() - box.right(), gap, 0.5);
        EXPECT_NEAR(box.top() - ring.top(), gap, 0.5);
        EXPECT_NEAR(ring.bottom() - box.bottom(), gap, 0.5);
        EXPECT_GT(ringRadius(), field->property("background").value<QObject *>()->property("radius").toDouble());
        EXPECT_EQ(textsUnderTheRing().join(u'|').toStdString(), "");
    };

    // Tab with nothing else to go to (the button waits for a valid address) types nothing.
    press(keys, Qt::Key_Tab);
    EXPECT_EQ(emailField->property("text").toString(), QString());
    type(keys, QStringLiteral("ana@example.com"));
    press(keys, Qt::Key_Tab);
    EXPECT_EQ(focusedName().toStdString(), "Send me a code");
    EXPECT_EQ(textsUnderTheRing().join(u'|').toStdString(), "");
    press(keys, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName().toStdString(), "Email address");
    ringHugs(emailField);
    EXPECT_EQ(emailField->property("text").toString(), QStringLiteral("ana@example.com")) << "Tab and Shift+Tab type nothing";

    // While the request runs the button shows a spinner and keeps its name.
    standin.addFault({{"path", "/api/v1/auth/request/"}, {"delay_ms", 300}});
    press(keys, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !item("sendCodeButton") || !item("sendCodeButton")->isEnabled(); }));
    bool named = false;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h->window()))
        named |= a.item.objectName == QLatin1String("sendCodeButton") && a.name == QLatin1String("Send me a code");
    EXPECT_TRUE(named);
    ASSERT_TRUE(h->waitForText(QStringLiteral("Check your email.")));

    // The code field: named, focused, its hint no text of its own; Tab and Shift+Tab leave it.
    QQuickItem *codeField = item("codeField");
    ASSERT_TRUE(codeField);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return codeField->hasActiveFocus(); }));
    EXPECT_EQ(focusedName().toStdString(), "Verification code");
    press(keys, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName().toStdString(), "Use another email");
    press(keys, Qt::Key_Tab);
    EXPECT_EQ(focusedName().toStdString(), "Verification code");
    ringHugs(codeField);
    press(keys, Qt::Key_Tab);
    EXPECT_EQ(focusedName().toStdString(), "Use another email") << "past the counting-down resend, round to the top";
    press(keys, Qt::Key_Tab);
    EXPECT_EQ(codeField->property("text").toString(), QString());

    // The caret stands at the hint's first digit, and six digits sit centred in the box.
    QQuickItem *hint = nullptr;
    for (QQuickItem *c : codeField->childItems())
        if (c->property("text").toString() == QLatin1String("000000")) hint = c;
    ASSERT_TRUE(hint && hint->isVisible());
    const QRectF caret = codeField->property("cursorRectangle").toRectF();
    EXPECT_NEAR(caret.left(), hint->x(), 1.5);
    const std::string right = standin.code("ana@example.com").value_or("");
    const QString wrong = QString::fromStdString(right == "123456" ? "654321" : "123456");
    standin.addFault({{"path", "/api/v1/auth/verify/"}, {"delay_ms", 200}});
    type(keys, wrong);
    const double letterSpacing = codeField->property("font").value<QFont>().letterSpacing();
    const double left = codeField->property("leftPadding").toDouble();
    const double ink = codeField->property("contentWidth").toDouble() - letterSpacing;  // no spacing after the last
    EXPECT_NEAR(left + ink / 2, codeField->width() / 2, 1.5);

    // A wrong code empties the field and gives it the focus back.
    ASSERT_TRUE(h->waitForText(QStringLiteral("That code didn't work. Check it and try again.")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return codeField->property("text").toString().isEmpty() && codeField->hasActiveFocus(); }));
    EXPECT_EQ(overlaps().join(u'|').toStdString(), "") << "the error fits at the smallest size";

    // "Send a new code" pressed from the keyboard: the focus comes back to the field.
    clock.advance(30s);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return item("resendButton")->isEnabled(); }));
    press(keys, Qt::Key_Tab);
    EXPECT_EQ(focusedName().toStdString(), "Send a new code");
    EXPECT_EQ(textsUnderTheRing().join(u'|').toStdString(), "");
    press(keys, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h->hasText(QStringLiteral("Send a new code in 30s")); }));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return codeField->hasActiveFocus(); }));

    // "Use another email": back on the e-mail field, with its address.
    press(keys, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName().toStdString(), "Use another email");
    EXPECT_EQ(textsUnderTheRing().join(u'|').toStdString(), "");
    press(keys, Qt::Key_Return);
    ASSERT_TRUE(h->waitForText(QStringLiteral("Where can I reach you?")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return emailField->hasActiveFocus(); }));
    EXPECT_EQ(emailField->property("text").toString(), QStringLiteral("ana@example.com"));
}
