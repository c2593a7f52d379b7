// SPDX-License-Identifier: MIT
// Results of the e-mail code sign-in: an outcome for every answer, never an exception.
#pragma once

#include <QString>
#include <optional>

enum class AuthOutcome {
    ok,
    invalidCode,
    tooManyAttempts,
    emailSendFailed,
    network,
    server
};

// "AuthOutcome.ok", "AuthOutcome.invalidCode", …
QString authOutcomeText(AuthOutcome outcome);

struct AuthRequestResult {
    AuthOutcome outcome = AuthOutcome::server;
    std::optional<int> retryAfter;  // seconds; only with tooManyAttempts
};

struct AuthVerifyResult {
    bool hasCloudData = false;  // false unless ok
    AuthOutcome outcome = AuthOutcome::server;
    std::optional<int> retryAfter;  // seconds; only with tooManyAttempts
    std::optional<QString> userId;  // only with ok
};
