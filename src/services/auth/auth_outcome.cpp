// SPDX-License-Identifier: MIT
#include "services/auth/auth_outcome.h"

// Turns an outcome into its stable text, "AuthOutcome." plus the enumerator name. The switch has
// no default, so a value outside the enumerators falls through to the last return and reads as the
// server outcome.
QString authOutcomeText(AuthOutcome outcome)
{
    switch (outcome) {
    case AuthOutcome::ok: return QStringLiteral("AuthOutcome.ok");
    case AuthOutcome::invalidCode: return QStringLiteral("AuthOutcome.invalidCode");
    case AuthOutcome::tooManyAttempts: return QStringLiteral("AuthOutcome.tooManyAttempts");
    case AuthOutcome::emailSendFailed: return QStringLiteral("AuthOutcome.emailSendFailed");
    case AuthOutcome::network: return QStringLiteral("AuthOutcome.network");
    case AuthOutcome::server: return QStringLiteral("AuthOutcome.server");
    }
    return QStringLiteral("AuthOutcome.server");
}
