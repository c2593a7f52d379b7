// SPDX-License-Identifier: MIT
#include "onboarding/email/email_scene_state.h"

#include "data/owner_profile_service.h"
#include "onboarding/common/scene_clock.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/account_identity.h"
#include "services/auth/auth_service.h"
#include "services/account/signup_service.h"
#include "services/sync/restore_service.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QPointer>
#include <QRegularExpression>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Clears `busy` on every way out of a step that set it, while the scene still exists.
class BusyGuard
{
public:
    // Meant to be a local of a coroutine: it is destroyed at each co_return and when an exception
    // leaves the body. The QPointer check keeps the callback, which captures the raw scene
    // pointer, from running after the scene is gone.
    BusyGuard(QPointer<EmailSceneState> self, std::function<void()> clear) : _self(std::move(self)), _clear(std::move(clear)) {}
    ~BusyGuard()
    {
        if (_self) _clear();
    }

private:
    QPointer<EmailSceneState> _self;
    std::function<void()> _clear;
};

// Holds the service and the address by value, so the request can go on after the scene has left or
// been destroyed.
QCoro::Task<> submitDetached(std::shared_ptr<SignupService> signup, QString address)
{
    co_await signup->submit(std::move(address));
}

QString describeFailure(std::exception_ptr error)
{
    return QString::fromStdString(describeError(error));
}

} // namespace

// The services are shared pointers so that a coroutine can copy one and keep it alive across a
// wait during which the scene is destroyed.
EmailSceneState::EmailSceneState(QObject *parent)
    : QObject(parent),
      _signup(std::make_shared<SignupService>()),
      _restore(std::make_shared<RestoreService>()),
      _auth(std::make_shared<AuthService>())
{
    AnalyticsService::instance().track(QStringLiteral("signup_screen_shown"));
}

EmailSceneState::~EmailSceneState()
{
    ++_cooldownGeneration;
}

bool EmailSceneState::emailOk(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]{2,}$)"));
    return pattern.match(text.trimmed()).hasMatch();
}

// Surrounding whitespace is ignored, so " 123456 " passes; callers must trim before they send the
// code.
bool EmailSceneState::codeOk(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\d{6}$)"));
    return pattern.match(text.trimmed()).hasMatch();
}

void EmailSceneState::setEmailText(const QString &text)
{
    if (text == _emailText) return;
    _emailText = text;
    Q_EMIT emailTextChanged();
}

void EmailSceneState::setEmailFocused(bool focused)
{
    if (focused == _emailFocused) return;
    _emailFocused = focused;
    Q_EMIT emailFocusedChanged();
}

// Silent when nothing changes, so a BusyGuard that runs after a step has already cleared _busy
// emits no extra signal.
void EmailSceneState::_setBusy(bool busy)
{
    if (_busy == busy) return;
    _busy = busy;
    Q_EMIT changed();
}

void EmailSceneState::sendCode()
{
    spawn(_continue(), "email");
}

void EmailSceneState::resend()
{
    spawn(_resend(), "email");
}

void EmailSceneState::verify(const QString &code)
{
    spawn(_verify(code), "email");
}

// Requests a code and picks the next step from the outcome. Success and too many tries open the
// code step, the latter with an error and without starting a cooldown. Every other outcome lets
// the user go on unverified, so a failing server does not block onboarding.
QCoro::Task<> EmailSceneState::_continue()
{
    if (!_ok() || _busy || _left) co_return;
    _setBusy(true);
    QPointer<EmailSceneState> self(this);
    BusyGuard guard(self, [this] { _setBusy(false); });
    const QString address = _emailText.trimmed().toLower();
    const std::shared_ptr<AuthService> auth = _auth;

    const AuthRequestResult result = co_await auth->requestCode(address);
    if (!self) co_return;
    switch (result.outcome) {
    case AuthOutcome::ok:
        // Address, step, error and busy are all set before the one signal, so a listener never
        // reads the code step with the previous address.
        _email = address;
        _step = Step::code;
        _error.reset();
        _busy = false;
        Q_EMIT changed();
        _startResendCooldown();
        AnalyticsService::instance().track(QStringLiteral("signup_code_sent"));
        break;
    case AuthOutcome::tooManyAttempts:
        _busy = false;
        _error = QStringLiteral("Too many tries. Give it a few minutes.");
        _step = Step::code;
        _email = address;
        Q_EMIT changed();
        break;
    case AuthOutcome::network:
        logInfo("📧", "email", "offline — continuing unverified");
        co_await _continueUnverified(address);
        break;
    case AuthOutcome::invalidCode:
    case AuthOutcome::emailSendFailed:
    case AuthOutcome::server:
        logWarning("📧", "email", QStringLiteral("code send failed (%1)").arg(authOutcomeText(result.outcome)));
        co_await _continueUnverified(address);
        break;
    }
}

QCoro::Task<> EmailSceneState::_continueUnverified(QString address)
{
    co_await _continueAsNewAccount(std::move(address), "unverified continue failed: ");
}

// Goes on even if ensureOwnerId throws, which is only logged. The failure text is a plain pointer
// used after a wait, so it must outlive the coroutine, as a string literal does.
QCoro::Task<> EmailSceneState::_continueAsNewAccount(QString address, const char *failureLine)
{
    QPointer<EmailSceneState> self(this);
    try {
        co_await OwnerProfileService().ensureOwnerId();
    } catch (...) {
        logWarning("❌", "email", QString::fromUtf8(failureLine) + describeFailure(std::current_exception()));
    }
    if (!self) co_return;
    _submitToWaitlist(address);
    _leave(false);
}

// The flag is set before the request is spawned and is not reset on failure, so a scene submits at
// most one address.
void EmailSceneState::_submitToWaitlist(const QString &address)
{
    if (_waitlisted) return;
    _waitlisted = true;
    spawn(submitDetached(_signup, address), "waitlist");
}

// The single exit of the scene: it emits either restored or done, once. _left also makes
// _continue, _resend and _verify return at their start. The state is settled before the signals,
// because their handlers may destroy the scene.
void EmailSceneState::_leave(bool restoredAccount)
{
    if (_left) return;
    _left = true;
    _busy = false;
    _restoring = false;
    Q_EMIT changed();
    if (restoredAccount) {
        Q_EMIT restored();
    } else {
        Q_EMIT done();
    }
}

void EmailSceneState::_startResendCooldown()
{
    // A new generation retires the ticker of an earlier countdown, so only the newest one changes
    // _cooldown.
    const quint64 generation = ++_cooldownGeneration;
    _cooldown = kCooldownSeconds;
    Q_EMIT changed();
    spawn(_tickCooldown(generation), "email countdown");
}

QCoro::Task<> EmailSceneState::_tickCooldown(quint64 generation)
{
    QPointer<EmailSceneState> self(this);
    while (true) {
        co_await SceneClock::sleep(1s);
        // With ticker 1 still asleep when a resend starts generation 2, ticker 1 wakes, finds 2
        // instead of 1 and ends. Otherwise both would count and the wait would pass twice as fast.
        if (!self || _cooldownGeneration != generation) co_return;
        --_cooldown;
        Q_EMIT changed();
        if (_cooldown <= 0) co_return;
    }
}

// Allowed only once the countdown has reached 0. A failed request starts no new countdown, so the
// user can retry at once.
QCoro::Task<> EmailSceneState::_resend()
{
    if (_cooldown >= 1 || _busy || _left) co_return;
    _busy = true;
    _error.reset();
    Q_EMIT changed();
    QPointer<EmailSceneState> self(this);
    BusyGuard guard(self, [this] { _setBusy(false); });
    const std::shared_ptr<AuthService> auth = _auth;

    const AuthRequestResult result = co_await auth->requestCode(_email);
    if (!self) co_return;
    // Cleared by hand so that the signal below carries the result and the idle state together; the
    // guard then finds nothing to do.
    _busy = false;
    if (result.outcome == AuthOutcome::ok) {
        _error.reset();
        Q_EMIT changed();
        _startResendCooldown();
    } else {
        _error = QStringLiteral("Could not send a new code. Try again.");
        Q_EMIT changed();
    }
}

void EmailSceneState::_backToEmail()
{
    // Ends a running countdown; a ticker left alive would lower the reset value from 0 to -1.
    ++_cooldownGeneration;
    _step = Step::email;
    _error.reset();
    _cooldown = 0;
    _busy = false;
    Q_EMIT changed();
}

// Sends the code with the address it was requested for, and either hands over to _onVerified or
// shows an error that matches the outcome. The code step stays open after an error.
QCoro::Task<> EmailSceneState::_verify(QString code)
{
    if (_busy || _left) co_return;
    _busy = true;
    _error.reset();
    Q_EMIT changed();
    QPointer<EmailSceneState> self(this);
    BusyGuard guard(self, [this] { _setBusy(false); });
    const std::shared_ptr<AuthService> auth = _auth;
    const QString email = _email;

    // The local id is optional for the check: a failed lookup and an empty id both become no
    // value, and verification goes ahead.
    std::optional<QString> localUserId;
    try {
        localUserId = co_await AccountIdentity::instance().userId();
    } catch (const std::exception &) {
        localUserId.reset();
    }
    if (localUserId && localUserId->isEmpty()) localUserId.reset();
    if (!self) co_return;

    const AuthVerifyResult result = co_await auth->verifyCode(code, email, localUserId);
    if (!self) co_return;
    switch (result.outcome) {
    case AuthOutcome::ok:
        // _busy stays set while this runs, so no second code or resend can start during a restore.
        co_await _onVerified(result);
        co_return;
    case AuthOutcome::invalidCode:
        _error = QStringLiteral("That code didn't work. Check it and try again.");
        break;
    case AuthOutcome::tooManyAttempts:
        _error = QStringLiteral("Too many tries. Wait a few minutes, then ask for a new code.");
        break;
    case AuthOutcome::network:
        _error = QStringLiteral("Couldn't reach the server. Check your connection.");
        break;
    case AuthOutcome::emailSendFailed:
    case AuthOutcome::server:
        _error = QStringLiteral("Something went wrong on our end. Try again.");
        break;
    }
    _busy = false;
    Q_EMIT changed();
}

// Restores cloud data when the account has some, then leaves the scene. Restored rows lead to
// restored; no cloud data, zero rows or an exception lead to done. The address goes to the
// waitlist on each of these paths while the scene exists.
QCoro::Task<> EmailSceneState::_onVerified(AuthVerifyResult result)
{
    QPointer<EmailSceneState> self(this);
    const QString email = _email;
    bool restoreFailed = false;
    try {
        if (result.hasCloudData && result.userId) {
            _restoring = true;
            Q_EMIT changed();
            const std::shared_ptr<RestoreService> restore = _restore;
            // Assumed failed before the wait, so an exception thrown by the restore itself also
            // shows the prompt in the catch block. Once a report arrives, only the failed outcome
            // keeps the flag.
            restoreFailed = true;
            const PullReport report = co_await restore->restore(*result.userId);
            restoreFailed = report.outcome == PullOutcome::failed;
            // Outcomes other than pulled and partial join the catch path, which logs the reason
            // and still lets the user go on.
            if (report.outcome != PullOutcome::pulled && report.outcome != PullOutcome::partial)
                throw std::runtime_error("restore " + std::string(pullOutcomeText(report.outcome)) + ": " + report.reason.toStdString());
            const std::int64_t n = report.written;
            logInfo("📧", "email", QStringLiteral("restore hydrated %1 row(s)").arg(n));
            // Check-ins the service holds that could not come back: told on Today, as a failed
            // restore is, but without the retry a failed one offers (a pull brings them no better).
            if (report.outcome == PullOutcome::partial) {
                logWarning("📧", "email", QStringLiteral("restore partial: ") + report.reason);
                UiPrompts::instance().showSnackbarOnHome(kRestorePartial, kRestoreIncompleteMs);
            }
            // Checked only after the prompt, which does not need the scene and is shown even if
            // the scene has gone.
            if (!self) co_return;
            if (n > 0) {
                _submitToWaitlist(email);
                AnalyticsService::instance().track(QStringLiteral("onboarding_restored"), Json{{"observations", n}});
                _leave(true);
                co_return;
            }
            // Nothing came over: go on as an account without cloud data.
            _restoring = false;
            Q_EMIT changed();
        }
        // An exception here leaves restoreFailed false unless the restore failed, so the user is
        // not told of a restore problem that did not happen.
        co_await OwnerProfileService().ensureOwnerId();
        if (!self) co_return;
        _submitToWaitlist(email);
        _leave(false);
    } catch (...) {
        logWarning("❌", "email", QStringLiteral("post-verify failed: ") + describeFailure(std::current_exception()));
        // Told on Today, where it can be acted on; here it would cover the next scene's action.
        if (restoreFailed) UiPrompts::instance().showSnackbarOnHome(kRestoreIncomplete, kRestoreIncompleteMs);
        if (!self) co_return;
        _submitToWaitlist(email);
        _leave(false);
    }
}

// Asks for verification as soon as the text becomes a full code: "12345" does nothing, "123456"
// sends. Setting the same text again returns early, so retrying an unchanged code goes through
// submit().
void EmailCodeStepState::setCode(const QString &code)
{
    if (code == _code) return;
    _code = code;
    Q_EMIT codeChanged();
    if (EmailSceneState::codeOk(_code) && !_busy) Q_EMIT verifyRequested(_code.trimmed());
}

// Repeats the checks of setCode, since it can be called with an incomplete code or while a
// verification runs.
void EmailCodeStepState::submit()
{
    if (EmailSceneState::codeOk(_code) && !_busy) Q_EMIT verifyRequested(_code.trimmed());
}

// Clears the field only when a new, non-empty error arrives. The same message has to pass through
// an empty one to reset the field again.
void EmailCodeStepState::setError(const QString &error)
{
    if (error == _error) return;
    _error = error;
    Q_EMIT errorChanged();
    if (!_error.isEmpty()) Q_EMIT resetField();
}
