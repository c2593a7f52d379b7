// SPDX-License-Identifier: MIT
// The e-mail sign-in scene of the first run: the address, a mailed six-digit code, and its
// verification. A verified account with cloud data is restored behind the restoring view and
// leaves by `restored`; every other way out (verified without data, no code sent, no
// connection, a failure after verifying) leaves by `done`. Each way out hands the address to
// the waitlist once, without waiting for it. Countdown waits run on SceneClock.
#pragma once

#include "services/auth/auth_outcome.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AuthService;
class RestoreService;
class SignupService;

class EmailSceneState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString emailText READ emailText WRITE setEmailText NOTIFY emailTextChanged)
    Q_PROPERTY(bool emailFocused READ emailFocused WRITE setEmailFocused NOTIFY emailFocusedChanged)
    Q_PROPERTY(bool ok READ ok NOTIFY emailTextChanged)
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)

public:
    static constexpr int kCooldownSeconds = 30;
    // Said once, on Today, when the restore behind "Welcome back." failed (the rest comes with
    // the next pull: every start, and the Today list's pull-to-refresh) or left check-ins out.
    static inline const QString kRestoreIncomplete = QStringLiteral("Not all your check-ins came back. Pull down on Today to try again.");
    // Documents the service holds damaged: a later pull does not bring them either.
    static inline const QString kRestorePartial = QStringLiteral("Some check-ins could not come back: their saved copies are damaged.");
    static constexpr int kRestoreIncompleteMs = 8000;

    enum class Step {
        email,
        code
    };

    explicit EmailSceneState(QObject *parent = nullptr);
    ~EmailSceneState() override;

    // The validity tests; both trim first.
    static bool emailOk(const QString &text);
    static bool codeOk(const QString &text);

    QString emailText() const { return _emailText; }
    void setEmailText(const QString &text);
    bool emailFocused() const { return _emailFocused; }
    void setEmailFocused(bool focused);
    bool ok() const { return _ok(); }
    Step step() const { return _step; }
    QString stepName() const { return _step == Step::code ? QStringLiteral("code") : QStringLiteral("email"); }
    QString email() const { return _email; }
    QString errorText() const { return _error.value_or(QString()); }
    std::optional<QString> error() const { return _error; }
    int cooldown() const { return _cooldown; }
    bool busy() const { return _busy; }
    bool restoring() const { return _restoring; }
    bool loaded() const { return true; }

    // "Send me a code" and the field's done action.
    Q_INVOKABLE void sendCode();
    // "Send a new code".
    Q_INVOKABLE void resend();
    // "Use another email".
    Q_INVOKABLE void backToEmail() { _backToEmail(); }
    // The code step's submit (a sixth digit or its done action).
    Q_INVOKABLE void verify(const QString &code);

    void classBegin() override {}
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    void emailTextChanged();
    void emailFocusedChanged();
    // Go on to the microphone step.
    void done();
    // The account's check-ins were restored: the flow finishes through its restore path.
    void restored();

private:
    bool _ok() const { return emailOk(_emailText); }
    QCoro::Task<> _continue();
    QCoro::Task<> _continueUnverified(QString address);
    void _startResendCooldown();
    QCoro::Task<> _tickCooldown(quint64 generation);
    QCoro::Task<> _resend();
    void _backToEmail();
    QCoro::Task<> _verify(QString code);
    QCoro::Task<> _onVerified(AuthVerifyResult result);
    // Owner id, then the waitlist, then `done`; failures of the first two are logged.
    QCoro::Task<> _continueAsNewAccount(QString address, const char *failureLine);
    // Starts the waitlist submission of the address unless one was started already.
    void _submitToWaitlist(const QString &address);
    void _leave(bool restoredAccount);
    void _setBusy(bool busy);

    std::shared_ptr<SignupService> _signup;
    std::shared_ptr<RestoreService> _restore;
    std::shared_ptr<AuthService> _auth;

    QString _emailText;
    bool _emailFocused = false;
    Step _step = Step::email;
    QString _email;
    std::optional<QString> _error;
    int _cooldown = 0;
    quint64 _cooldownGeneration = 0;  // bumped to cancel a running countdown
    bool _busy = false;
    bool _restoring = false;
    bool _waitlisted = false;
    bool _left = false;  // a callback was emitted
};

// The code step's behaviour: a sixth digit (or the done action) submits unless busy; a new
// error asks the view to empty and refocus the field after the current frame.
class EmailCodeStepState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy MEMBER _busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool focused MEMBER _focused NOTIFY focusedChanged)

public:
    using QObject::QObject;
    QString code() const { return _code; }
    void setCode(const QString &code);
    QString error() const { return _error; }
    void setError(const QString &error);
    // The field's done action.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void codeChanged();
    void busyChanged();
    void errorChanged();
    void focusedChanged();
    void verifyRequested(const QString &code);
    // Empty and refocus the field (the view does it after the frame).
    void resetField();

private:
    QString _code;
    QString _error;
    bool _busy = false;
    bool _focused = false;
};
