// SPDX-License-Identifier: MIT
// The developer machinery a development app starts (StartupHooks::developerTools): the
// automation socket at VELSA_AUTOMATION, when it is set.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QQuickWindow;

std::unique_ptr<QObject> startDeveloperTools(std::function<QQuickWindow *()> window);
