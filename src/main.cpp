// SPDX-License-Identifier: MIT
#include "app/velsa_startup.h"

#ifdef VELSA_DEVELOPER_TOOLS
#include "devtools/developer_tools.h"
#else
#include "utils/diagnostics/log.h"
#endif

int main(int argc, char **argv)
{
    StartupHooks hooks;
#ifdef VELSA_DEVELOPER_TOOLS
    hooks.developerTools = &startDeveloperTools;
#else
    if (qEnvironmentVariableIsSet("VELSA_AUTOMATION"))
        logInfo("ℹ️", "app", "VELSA_AUTOMATION ignored: this build has no developer tools");
#endif
    return runVelsaApp(argc, argv, hooks);
}
