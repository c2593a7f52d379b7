// SPDX-License-Identifier: MIT
// The e-mail sign-in scene in the real frame against the local cloud stand-in: validity, every
// request and verify outcome, the countdown on a manual clock, single-flight submits, the
// restore and its fall-backs, and the waitlist on every way out.
#include "onboarding/email/email_scene_state.h"
#include "support/json_printer.h"

#include "cloud_standin.h"
#include "data/owner_profile_service.h"
#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "ui/ui_prompts.h"
#include "support/page_harness.h"
#include "utils/text/json.h"
#include "utils/async/timer_source.h"

#include <QFile>
#include <QQuickItem>
#include <QTcpServer>
#include <QKeyEvent>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

class EmailSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin.start();
        qputenv("VELSA_API_BASE", QByteArray::fromStdString(standin.apiBase()));
        qputenv("VELSA_SITE_BASE", QByteArray::fromStdString(standin.siteBase()));
        TimerSource::setCurrentForTest(&timers);
        harness = std::make_unique<PageHarness>();
        AuthService::configure();
        RestoreService::configure();
        ProfileSyncService::configure();
        runTask(AnalyticsService::instance().initialize(QString()));  // events stay in the outbox
        ASSERT_TRUE(harness->load(QStringLiteral("EmailScene")));
        // The state belongs to the loaded page. A test that loads the scene again must fetch it
        // anew and connect its own counters, as dones and restores follow this first state.
        state = qobject_cast<EmailSceneState *>(harness->pageState());
        ASSERT_TRUE(state);
        QObject::connect(state, &EmailSceneState::done, [this] { ++dones; });
        QObject::connect(state, &EmailSceneState::restored, [this] { ++restores; });
    }
    void TearDown() override
    {
        runTask(AnalyticsService::instance().settled());
        harness.reset();
        TimerSource::setCurrentForTest(nullptr);
        standin.stop();
        qunsetenv("VELSA_API_BASE");
        qunsetenv("VELSA_SITE_BASE");
    }

    // Sets the text property directly, without key events, so this says nothing about how typing
    // is filtered. A failed ASSERT here leaves only this helper; the calling test runs on.
    void typeEmail(const QString &text)
    {
        QQuickItem *field = harness->find(QStringLiteral("emailField"));
        ASSERT_TRUE(field);
        field->setProperty("text", text);
    }
    void typeCode(const QString &text)
    {
        QQuickItem *field = harness->find(QStringLiteral("codeField"));
        ASSERT_TRUE(field);
        field->setProperty("text", text);
    }
    QString codeText() const
    {
        QQuickItem *field = harness->find(QStringLiteral("codeField"));
        // The placeholder differs from an empty field, so a wait for the code to be emptied cannot
        // succeed just because the field is missing.
        return field ? field->property("text").toString() : QStringLiteral("<none>");
    }
    bool codeFocused() const
    {
        QQuickItem *field = harness->find(QStringLiteral("codeField"));
        return field && field->hasActiveFocus();
    }
    // Types a valid address, sends, and waits for the code step.
    void reachCodeStep(const QString &address = QStringLiteral("ana@example.com"))
    {
        typeEmail(address);
        ASSERT_TRUE(harness->click(QStringLiteral("sendCodeButton")));
        ASSERT_TRUE(harness->waitForText(QStringLiteral("Check your email.")));
        // A verification is ignored while the state is busy, so callers may type a code only after
        // the send has fully ended.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return !state->busy(); }));
    }
    Json requests(const std::string &path) const
    {
        Json found = Json::array();
        const Json all = standin.state();
        for (const auto &entry : all["requests"])
            if (entry["path"] == path) found.push_back(entry);
        return found;
    }
    // Waits until the waitlist saw `n` posts, then a little more for a stray one.
    bool waitlistPostsReach(std::size_t n)
    {
        // Returns as soon as the count reaches n. A test that needs exactly n pumps a little
        // longer afterwards and compares the count itself.
        return PageHarness::pumpUntil([&] { return requests("/api/waitlist/").size() >= n; });
    }
    // Reads the events back from the outbox file, one JSON object per line, after letting pending
    // analytics work settle so that recent events are on disk. A file that cannot be opened gives
    // an empty list.
    std::vector<std::pair<std::string, Json>> events()
    {
        runTask(AnalyticsService::instance().settled());
        std::vector<std::pair<std::string, Json>> out;
        QFile file(harness->dirs().appSupport() + QStringLiteral("/analytics_outbox.jsonl"));
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // A closing newline makes split return an empty last piece, which would not parse as
            // JSON.
            if (line.trimmed().isEmpty()) continue;
            const Json row = Json::parse(line.toStdString());
            out.emplace_back(row.value("event", ""), row.value("props", Json::object()));
        }
        return out;
    }
    int countEvent(const std::string &name)
    {
        int n = 0;
        for (const auto &[event, props] : events()) n += event == name;
        return n;
    }
    std::string issuedCode(const std::string &email) const { return standin.code(email).value_or(""); }

    CloudStandin standin;
    ManualTimerSource timers;
    std::unique_ptr<PageHarness> harness;
    EmailSceneState *state = nullptr;
    int dones = 0;
    int restores = 0;
};

// Types each character into the focused item, as a keyboard would.
void typeKeys(QQuickWindow *window, const QString &text)
{
    for (const QChar ch : text) {
        // The key number is 0, so the field has only the event's text to go by. The window passes
        // key events to its focused item, so the caller must focus the field first.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window, &release);
    }
}

int closedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port. Once the server is closed nothing listens there,
    // so a connection is refused at once instead of timing out.
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace

TEST(EmailSceneValidity, AddressAndCodePatterns)
{
    const struct {
        const char *text;
        bool ok;
    } emails[] = {
        {"  Ana.Lopez@Example.COM  ", true},
        {"a@b.co", true},
        {"a@b.c", false},
        {"a@b.c.d", true},
        {"a@b.cd.e", true},
        {"ana lopez@example.com", false},
        {"ana@exa mple.com", false},
        {"a@@b.com", false},
        {"a@b@c.com", false},
        {"@example.com", false},
        {"ana@.com", false},
        {"", false},
    };
    for (const auto &c : emails) EXPECT_EQ(EmailSceneState::emailOk(QString::fromUtf8(c.text)), c.ok) << c.text;
    // A code is six digits once outer spaces are trimmed; five, seven or a letter among them fail.
    const struct {
        const char *text;
        bool ok;
    } codes[] = {{"123456", true}, {" 123456 ", true}, {"12345", false}, {"1234567", false}, {"12a456", false}, {"", false}};
    for (const auto &c : codes) EXPECT_EQ(EmailSceneState::codeOk(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST_F(EmailSceneTest, ButtonFollowsValidity_AddressSentTrimmedLowerCase_ShownAsPlainText)
{
    EXPECT_TRUE(harness->hasText(QStringLiteral("Where can I reach you?")));
    QQuickItem *button = harness->find(QStringLiteral("sendCodeButton"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    typeEmail(QStringLiteral("a@b.c"));
    EXPECT_FALSE(button->isEnabled());
    // Angle brackets pass the address check, which makes this address a probe: if the next step
    // treated it as rich text, the tags would vanish and Ana would turn bold.
    typeEmail(QStringLiteral("  <b>Ana</b>@Example.COM "));
    EXPECT_TRUE(button->isEnabled());

    ASSERT_TRUE(harness->click(QStringLiteral("sendCodeButton")));
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Check your email.")));
    EXPECT_EQ(state->email(), QStringLiteral("<b>ana</b>@example.com"));
    EXPECT_TRUE(harness->hasText(QStringLiteral("I sent a six-digit code to <b>ana</b>@example.com. It works once and expires in 10 minutes.")));
    QQuickItem *sent = harness->find(QStringLiteral("codeSentText"));
    ASSERT_TRUE(sent);
    // 0 is the value of Text.PlainText in Qt Quick.
    EXPECT_EQ(sent->property("textFormat").toInt(), 0) << "plain text";
    EXPECT_TRUE(standin.code("<b>ana</b>@example.com").has_value()) << "the stand-in got the trimmed, lower-cased address";
    EXPECT_EQ(countEvent("signup_screen_shown"), 1);
    EXPECT_EQ(countEvent("signup_code_sent"), 1);
}

TEST_F(EmailSceneTest, RequestOutcomes_TextOrWayOn)
{
    struct Case {
        const char *name;
        Json fault;  // null: the service is not reachable at all
        bool refused;
        bool codeStep;
        const char *error;
        // Only the successful send starts the 30-second count. Both 429 cases stay at 0, even with
        // a retry-after of 120, so the resend button is usable at once.
        int cooldown;
        const char *log;
    };
    const Case cases[] = {
        {"2xx", Json(), false, true, "", 30, ""},
        {"429 with retry-after", Json{{"status", 429}, {"headers", {{"retry-after", "120"}}}}, false, true,
         "Too many tries. Give it a few minutes.", 0, ""},
        {"429 without retry-after", Json{{"status", 429}}, false, true, "Too many tries. Give it a few minutes.", 0, ""},
        {"502", Json{{"status", 502}}, false, false, "", 0, "📧 [email] code send failed (AuthOutcome.emailSendFailed)"},
        {"400", Json{{"status", 400}}, false, false, "", 0, "📧 [email] code send failed (AuthOutcome.server)"},
        {"500", Json{{"status", 500}}, false, false, "", 0, "📧 [email] code send failed (AuthOutcome.server)"},
        {"refused", Json(), true, false, "", 0, "📧 [email] offline — continuing unverified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case.
        ASSERT_TRUE(harness->load(QStringLiteral("EmailScene")));
        // The earlier state went with the page that was just replaced, so the pointer and the done
        // counter are set up again for this case.
        state = qobject_cast<EmailSceneState *>(harness->pageState());
        ASSERT_TRUE(state);
        int done = 0;
        QObject::connect(state, &EmailSceneState::done, [&] { ++done; });
        standin.clearFaults();
        if (!c.fault.is_null()) {
            Json fault = c.fault;
            // The table holds only the answer to give; the path is the same for all cases and is
            // added here.
            fault["path"] = "/api/v1/auth/request/";
            standin.addFault(fault);
        }
        if (c.refused) AuthService::configure(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort()));
        const std::size_t waitlistBefore = requests("/api/waitlist/").size();

        typeEmail(QStringLiteral("case@example.com"));
        // Captures just this send. The result of the wait is kept in a variable and asserted after
        // the capture has ended, because a return in between would leave stderr captured.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(harness->click(QStringLiteral("sendCodeButton")));
        const bool settled = PageHarness::pumpUntil([&] { return !state->busy(); });
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(settled);
        // An empty expected log means the output is not checked, not that it must be empty.
        if (*c.log) EXPECT_NE(log.find(c.log), std::string::npos) << log;
        if (c.codeStep) {
            EXPECT_EQ(state->stepName(), QStringLiteral("code"));
            EXPECT_EQ(state->errorText(), QString::fromUtf8(c.error));
            EXPECT_EQ(state->cooldown(), c.cooldown);
            EXPECT_EQ(done, 0);
            if (c.cooldown == 0) EXPECT_TRUE(harness->find(QStringLiteral("resendButton"))->isEnabled());
        } else {
            // Failures other than a 429 do not hold the user up: the scene emits done once, and
            // the address is still posted to the waitlist and saved in .user_email.
            ASSERT_TRUE(PageHarness::pumpUntil([&] { return done == 1; })) << "goes on unverified";
            EXPECT_TRUE(waitlistPostsReach(waitlistBefore + 1)) << "the address reaches the waitlist";
            QFile email(harness->dirs().appSupport() + QStringLiteral("/.user_email"));
            ASSERT_TRUE(email.open(QIODevice::ReadOnly));
            EXPECT_EQ(email.readAll().trimmed(), QByteArray("case@example.com"));
        }
        // Puts the normal service address back, so a refused case does not spill into the next
        // one.
        AuthService::configure();
    }
}

TEST_F(EmailSceneTest, SecondSubmitWhileBusy_SendsNothing)
{
    // The delay keeps the first request in flight long enough for the second call to meet a busy
    // state.
    standin.addFault({{"path", "/api/v1/auth/request/"}, {"delay_ms", 400}});
    typeEmail(QStringLiteral("ana@example.com"));
    // Called on the state rather than through the button, since a disabled button would hide
    // whether the state itself refuses a second submit.
    state->sendCode();
    EXPECT_TRUE(state->busy());
    state->sendCode();
    ASSERT_TRUE(harness->find(QStringLiteral("sendCodeButton")));
    EXPECT_FALSE(harness->find(QStringLiteral("sendCodeButton"))->isEnabled()) << "disabled while busy";
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state->stepName() == QStringLiteral("code") && !state->busy(); }));
    EXPECT_EQ(requests("/api/v1/auth/request/").size(), 1u);

    // The same for a verification: the code step ignores a submit while one runs.
    standin.addFault({{"path", "/api/v1/auth/verify/"}, {"delay_ms", 400}});
    state->verify(QStringLiteral("000000"));
    EXPECT_TRUE(state->busy());
    state->verify(QStringLiteral("111111"));
    // A third try, this time through the field, where a sixth digit normally starts a verification
    // by itself. The count below must still be one.
    typeCode(QStringLiteral("222222"));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !state->busy(); }));
    EXPECT_EQ(requests("/api/v1/auth/verify/").size(), 1u);
}

TEST_F(EmailSceneTest, VerifyFailures_ShowTheirText_EmptyAndRefocusTheField)
{
    reachCodeStep();
    const struct {
        const char *name;
        Json fault;
        const char *text;
    } cases[] = {
        {"400", Json(), "That code didn't work. Check it and try again."},
        {"400 again", Json(), "That code didn't work. Check it and try again."},
        {"429", Json{{"status", 429}}, "Too many tries. Wait a few minutes, then ask for a new code."},
        {"500", Json{{"status", 500}}, "Something went wrong on our end. Try again."},
        {"502", Json{{"status", 502}}, "Something went wrong on our end. Try again."},
        {"dropped", Json{{"status", 200}, {"body", std::string(4000, 'x')}, {"abort_after_bytes", 10}},
         "Couldn't reach the server. Check your connection."},
    };
    const std::string right = issuedCode("ana@example.com");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.is_null()) {
            Json fault = c.fault;
            fault["path"] = "/api/v1/auth/verify/";
            standin.addFault(fault);
        }
        // A wrong code, or the right one when a fault answers instead.
        const QString code = QString::fromStdString(c.fault.is_null() ? (right == "000000" ? "111111" : "000000") : right);
        typeCode(code);
        ASSERT_TRUE(harness->waitForText(QString::fromUtf8(c.text)));
        // Both are needed for another try: the field must be empty for six new digits to fit, and
        // focused so the user can type straight away.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return codeText().isEmpty() && codeFocused(); })) << "emptied and refocused";
        EXPECT_FALSE(state->busy());
        EXPECT_EQ(state->stepName(), QStringLiteral("code"));
    }
    EXPECT_EQ(dones, 0);
    EXPECT_FALSE(AuthTokenStore::instance().isSignedIn());
}

TEST_F(EmailSceneTest, CodeField_DigitsOnly_SixthDigitVerifies_SeventhRefused)
{
    reachCodeStep();
    // Holds the answer for 300 ms so that busy can still be seen right after the sixth digit.
    standin.addFault({{"path", "/api/v1/auth/verify/"}, {"delay_ms", 300}});
    QQuickItem *field = harness->find(QStringLiteral("codeField"));
    ASSERT_TRUE(field);
    field->forceActiveFocus();
    // The letters are dropped one by one, so 12ab345 leaves 12345. Of the 67 typed next, the 6
    // completes the code and the 7 is refused.
    typeKeys(harness->window(), QStringLiteral("12ab345"));
    EXPECT_EQ(codeText(), QStringLiteral("12345"));
    EXPECT_FALSE(state->busy()) << "five digits do nothing";
    typeKeys(harness->window(), QStringLiteral("67"));
    EXPECT_EQ(codeText(), QStringLiteral("123456"));
    EXPECT_TRUE(state->busy()) << "the sixth digit verifies at once";
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !state->busy(); }));
    EXPECT_EQ(requests("/api/v1/auth/verify/").size(), 1u);
}

TEST_F(EmailSceneTest, Countdown_OnTheSceneClock_StoppedByUseAnotherEmail_RestartedByNextSuccess)
{
    reachCodeStep();
    EXPECT_TRUE(harness->hasText(QStringLiteral("Send a new code in 30s")));
    QQuickItem *resend = harness->find(QStringLiteral("resendButton"));
    ASSERT_TRUE(resend);
    EXPECT_FALSE(resend->isEnabled());
    // Time is traced to the millisecond: 1000 gives 29, another 28000 gives 1, 999 more still
    // shows 1, and the last 1 completes 30000 and frees the button.
    timers.advance(1000ms);
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Send a new code in 29s")));
    timers.advance(28000ms);
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Send a new code in 1s")));
    timers.advance(999ms);
    EXPECT_EQ(state->cooldown(), 1);
    timers.advance(1ms);
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Send a new code")));
    EXPECT_TRUE(resend->isEnabled());
    timers.advance(5000ms);
    EXPECT_EQ(state->cooldown(), 0) << "the timer stopped at 0";

    // A new code restarts the count; a failed one shows its text and starts none.
    ASSERT_TRUE(harness->click(QStringLiteral("resendButton")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state->cooldown() == 30 && !state->busy(); }));
    // Three seconds off a fresh 30 leaves 27, so the count is still running when the user goes
    // back to the address step.
    timers.advance(3000ms);
    EXPECT_EQ(state->cooldown(), 27);

    ASSERT_TRUE(harness->click(QStringLiteral("useAnotherEmailButton")));
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Where can I reach you?")));
    EXPECT_EQ(state->cooldown(), 0);
    // The address is kept when going back, so a typing slip can be corrected without starting
    // over.
    EXPECT_EQ(harness->find(QStringLiteral("emailField"))->property("text").toString(), QStringLiteral("ana@example.com"));
    timers.advance(5000ms);
    EXPECT_EQ(state->cooldown(), 0) << "stopped";

    typeEmail(QStringLiteral("bo@example.com"));
    ASSERT_TRUE(harness->click(QStringLiteral("sendCodeButton")));
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Send a new code in 30s")));
    timers.advance(1000ms);
    // If the count from the first address were still ticking beside the new one, a single second
    // would take off two and leave 28.
    EXPECT_EQ(state->cooldown(), 29) << "one fresh count, not two";

    // Runs out the remaining 29 seconds, since the resend button is disabled until the count
    // reaches 0.
    timers.advance(30000ms);
    standin.addFault({{"path", "/api/v1/auth/request/"}, {"status", 500}});
    ASSERT_TRUE(harness->click(QStringLiteral("resendButton")));
    // Unlike a failed first send, which goes on unverified, a failed resend stays on the code step
    // with a text and an enabled button.
    ASSERT_TRUE(harness->waitForText(QStringLiteral("Could not send a new code. Try again.")));
    EXPECT_EQ(state->cooldown(), 0);
    EXPECT_TRUE(harness->find(QStringLiteral("resendButton"))->isEnabled());
}

TEST_F(EmailSceneTest, VerifiedWithoutCloudData_OwnerIdWaitlistOnceDone)
{
    reachCodeStep(QStringLiteral("New@Example.com"));
    // The address was typed in mixed case, but the code is looked up in lower case, the form in
    // which it was sent.
    typeCode(QString::fromStdString(issuedCode("new@example.com")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return dones == 1; }));
    EXPECT_EQ(restores, 0);
    EXPECT_TRUE(AuthTokenStore::instance().isSignedIn());
    EXPECT_TRUE(QFile::exists(harness->dirs().appSupport() + QStringLiteral("/owner_profile.json")));
    ASSERT_TRUE(waitlistPostsReach(1));
    // The condition is never true, so this pumps for the full 100 ms and gives a second waitlist
    // post time to arrive before the exact count.
    PageHarness::pumpUntil([] { return false; }, 100);
    EXPECT_EQ(requests("/api/waitlist/").size(), 1u);
    const Json verify = requests("/api/v1/auth/verify/");
    ASSERT_EQ(verify.size(), 1u);
    // The verification goes out without a bearer token, as the user is not signed in yet.
    EXPECT_EQ(verify[0]["bearer"], false);
    const Json accounts = standin.state()["accounts"];
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["email"], "new@example.com");
    const auto *store = runTask(AnalyticsStore::instance());
    // The account is linked to the same user id that the local analytics store holds, which ties
    // earlier events on this device to it.
    EXPECT_EQ(accounts[0]["linked_user_ids"], Json::array({store->userId()->toStdString()})) << "local_user_id sent";
    EXPECT_EQ(countEvent("onboarding_restored"), 0);
}

TEST_F(EmailSceneTest, VerifiedWithCloudData_RestoredWhenRowsCame_FailurePathWhenTheRestoreFailed)
{
    // What the account holds: only a voiceprint (data but no rows), a good check-in, or a good
    // one and one the restore leaves out (a capture time that is a number), or only such.
    enum class Held {
        voiceprint,
        good,
        goodAndBad,
        bad
    };
    struct Case {
        const char *name;
        Held held;
        Json fault;  // on every GET /sync/, besides the delay that shows the restoring view
        // True when at least one check-in arrived, which ends the scene with restored; otherwise
        // it ends with done. An account holding only a voiceprint counts as not restored.
        bool restored;
        // Set only where the restore itself failed. Check-ins that were left out are not a failure
        // here: they log nothing and are reported to the user through told instead.
        bool failureLogged;
        // Points at one of the state's static texts; null means that nothing may be shown.
        const QString *told;  // once, on Today, that check-ins are missing
    };
    const Case cases[] = {
        {"rows came", Held::good, Json::object(), true, false, nullptr},
        {"nothing there", Held::voiceprint, Json::object(), false, false, nullptr},
        {"500", Held::good, Json{{"status", 500}}, false, true, &EmailSceneState::kRestoreIncomplete},
        {"malformed JSON", Held::good, Json{{"status", 200}, {"body", "{\"observations\": [oops"}}, false, true, &EmailSceneState::kRestoreIncomplete},
        {"observations not a list", Held::good, Json{{"status", 200}, {"body", Json{{"observations", "nope"}}}}, false, true, &EmailSceneState::kRestoreIncomplete},
        {"a check-in left out", Held::goodAndBad, Json::object(), true, false, &EmailSceneState::kRestorePartial},
        {"every check-in left out", Held::bad, Json::object(), false, false, &EmailSceneState::kRestorePartial},
    };
    std::vector<QString> told;
    // Serves as the context of the connection. UiPrompts is a singleton that outlives the test,
    // and the lambda writes to a local vector, so the connection must end with this object.
    QObject listening;
    QObject::connect(&UiPrompts::instance(), &UiPrompts::snackbarRequested, &listening, [&](const QString &text, int) { told.push_back(text); });
    int caseNo = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(harness->load(QStringLiteral("EmailScene")));
        state = qobject_cast<EmailSceneState *>(harness->pageState());
        int done = 0, restored = 0;
        QObject::connect(state, &EmailSceneState::done, [&] { ++done; });
        QObject::connect(state, &EmailSceneState::restored, [&] { ++restored; });
        told.clear();
        const std::string email = "back" + std::to_string(caseNo) + "@example.com";
        // The number is raised only here, after the e-mail has used it, so the first case gets
        // back0 and acct-0. Separate accounts keep one case's data out of the next.
        const std::string user = "acct-" + std::to_string(caseNo++);
        Json seed{{"accounts", {{{"email", email}, {"user_id", user}, {"token", "tok-" + user}}}}};
        const Json goodDocument{{"_id", "d-" + user}, {"user_id", user}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"transcript", "old"}, {"extraction", Json::object()}, {"signals", Json::object()}, {"voice_clip", nullptr}};
        // Differs from the good document only in its id and in a created_at that is a number
        // instead of an ISO string, so that type alone decides whether it is left out.
        Json badDocument = goodDocument;
        badDocument["_id"] = "bad-" + user;
        badDocument["created_at"] = 1700000000;
        switch (c.held) {
        case Held::voiceprint: seed["profiles"] = {{{"user_id", user}, {"voiceprint", std::vector<double>(192, 0.5)}}}; break;
        case Held::good: seed["documents"] = Json::array({goodDocument}); break;
        case Held::goodAndBad: seed["documents"] = Json::array({goodDocument, badDocument}); break;
        case Held::bad: seed["documents"] = Json::array({badDocument}); break;
        }
        standin.seed(seed);
        const std::size_t waitlistBefore = requests("/api/waitlist/").size();
        reachCodeStep(QString::fromStdString(email));
        // Hold the first page so the restoring view can be seen.
        Json fault = c.fault;
        // Lays the method, path and delay over the case's own fault, keeping its status and body.
        // An empty fault thus only slows the normal answer. With times at 0 it holds for each GET,
        // so it must be cleared at the end of the case.
        fault.update(Json{{"method", "GET"}, {"path", "/api/v1/sync/"}, {"delay_ms", 300}, {"times", 0}});
        standin.addFault(fault);
        testing::internal::CaptureStderr();
        typeCode(QString::fromStdString(issuedCode(email)));
        // The results are stored and asserted only after the capture of stderr has ended, so a
        // failed check cannot leave it captured.
        const bool shown = harness->waitForText(QStringLiteral("Welcome back."));
        const bool texts = harness->hasText(
            QStringLiteral("I recognize you — bringing your check-ins back to this phone. This only takes a moment."));
        // The sum is 1 when exactly one of the two signals came, whichever way the case ends.
        const bool left = PageHarness::pumpUntil([&] { return done + restored == 1; });
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(texts);
        ASSERT_TRUE(left);
        EXPECT_EQ(restored, c.restored ? 1 : 0);
        EXPECT_EQ(log.find("❌ [email] post-verify failed: restore failed") != std::string::npos, c.failureLogged) << log;
        // Told on Today, not over the next scene.
        EXPECT_TRUE(told.empty());
        // The message is held back until home opens, so the list is empty before this call and has
        // at most one text after it.
        UiPrompts::instance().homeOpened();
        EXPECT_EQ(told, c.told ? std::vector<QString>{*c.told} : std::vector<QString>{});
        // Closes home again so that the next case's message is also held back.
        UiPrompts::instance().homeClosed();
        EXPECT_FALSE(state->busy());
        EXPECT_FALSE(state->restoring());
        ASSERT_TRUE(waitlistPostsReach(waitlistBefore + 1));
        PageHarness::pumpUntil([] { return false; }, 100);
        EXPECT_EQ(requests("/api/waitlist/").size(), waitlistBefore + 1) << "once";
        // The sync fault would otherwise stay in force and could answer the next case's restore.
        standin.clearFaults();
    }
    int restoredEvents = 0;
    for (const auto &[event, props] : events()) {
        if (event != "onboarding_restored") continue;
        ++restoredEvents;
        // The case with a good and a bad check-in also reports 1, because the one left out is not
        // counted.
        EXPECT_EQ(props, (Json{{"observations", 1}}));
    }
    // Two of the seven cases bring rows: the plain one and the one with a check-in left out.
    EXPECT_EQ(restoredEvents, 2) << "only when rows came";
}
