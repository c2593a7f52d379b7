// SPDX-License-Identifier: MIT
#include "app/app_command_line.h"
#include "app/velsa_startup.h"

#ifdef VELSA_DEVELOPER_TOOLS
#include "devtools/developer_tools.h"
#else
#include "utils/diagnostics/log.h"
#endif

int main(int argc, char **argv)
{
    // First of all: --help, --version and a refused line leave before any window, folder, lock
    // or usage event exists.
    if (const std::optional<int> exitCode = answerAppCommandLine(argc, argv)) return *exitCode;
    StartupHooks hooks;
#ifdef VELSA_DEVELOPER_TOOLS
    hooks.developerTools = &startDeveloperTools;
#else
    if (qEnvironmentVariableIsSet("VELSA_AUTOMATION"))
        logInfo("ℹ️", "app", "VELSA_AUTOMATION ignored: this build has no developer tools");
#endif
    return runVelsaApp(argc, argv, hooks);
}
