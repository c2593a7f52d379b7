// SPDX-License-Identifier: MIT
// The pages the app's frame moves between. Onboarding and the main shell are stand-ins until
// their own pages exist; pointing these at the real pages is all it takes to switch.
#pragma once

#include <QString>

namespace AppRoutes {
inline QString onboarding() { return QStringLiteral("OnboardingStandInPage"); }
inline QString mainShell() { return QStringLiteral("ShellStandInPage"); }
} // namespace AppRoutes
