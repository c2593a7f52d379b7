// SPDX-License-Identifier: MIT
// Application start-up: the start-up body in its fixed order inside the guarded zone, then the
// root window. main() only calls this.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QQuickWindow;

struct StartupHooks {
    // Started before the start-up body with a way to reach the root window (which may not exist
    // yet); what it returns lives until the window is gone. Set by development builds only.
    std::function<std::unique_ptr<QObject>(std::function<QQuickWindow *()> window)> developerTools;
};

int runVelsaApp(int argc, char **argv, const StartupHooks &hooks = {});
