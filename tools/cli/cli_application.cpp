// SPDX-License-Identifier: MIT
// velsa-cli's commands run without a GUI application: they never load a platform plugin or the
// font configuration.
#include "cli.h"

#include <QCoreApplication>

std::unique_ptr<QCoreApplication> makeCliApplication(const CliCommandInfo &, int &argc, char **argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}
