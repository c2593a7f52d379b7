// SPDX-License-Identifier: MIT
// The pages the app's frame moves between. Onboarding is a stand-in until its own
// page exists; pointing it at the real page is all it takes to switch.
#pragma once

#include <QString>

namespace AppRoutes {
inline QString onboarding() { return QStringLiteral("OnboardingStandInPage"); }
inline QString mainShell() { return QStringLiteral("MainShell"); }
} // namespace AppRoutes
