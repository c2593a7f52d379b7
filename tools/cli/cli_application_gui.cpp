// SPDX-License-Identifier: MIT
// velsa-cli-ui's commands: only those that paint get a GUI application (offscreen unless told
// otherwise); the others never load a platform plugin or the font configuration. Each finds the
// platform layers of Qt Multimedia and Gui installed, as in the app.
#include "cli.h"

#include "platform/platform_qt.h"

#include <QGuiApplication>

std::unique_ptr<QCoreApplication> makeCliApplication(const CliCommandInfo &info, int &argc, char **argv)
{
    installQtPlatformLayers();
    if (!info.gui) return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}
