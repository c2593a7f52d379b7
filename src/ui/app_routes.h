// SPDX-License-Identifier: MIT
// The pages the app's frame moves between.
#pragma once

#include <QString>

namespace AppRoutes {
inline QString onboarding() { return QStringLiteral("OnboardingFlow"); }
inline QString mainShell() { return QStringLiteral("MainShell"); }
} // namespace AppRoutes
