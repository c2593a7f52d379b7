// SPDX-License-Identifier: MIT
#include "devtools/developer_tools.h"

#include "devtools/automation_server.h"

// Starts the automation server when VELSA_AUTOMATION is set and otherwise returns null; the caller
// owns the server and keeps it running.
std::unique_ptr<QObject> startDeveloperTools(std::function<QQuickWindow *()> window)
{
    const QString automationPath = qEnvironmentVariable("VELSA_AUTOMATION");
    if (automationPath.isEmpty()) return nullptr;
    auto automation = std::make_unique<AutomationServer>(automationPath, std::move(window));
    automation->listen();
    return automation;
}
