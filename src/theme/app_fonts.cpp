// SPDX-License-Identifier: MIT
#include "theme/app_fonts.h"

#include "utils/diagnostics/log.h"
#include "utils/install/install_layout.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {
// Registers the bundled Newsreader files with Qt, then makes Roboto the application font if the
// system has it. A missing font is not an error: startup goes on with the defaults.
void loadFonts()
{
    // Newsreader sets the resets' display text; Roboto comes from the system.
    const QDir dir(QString::fromStdString((InstallLayout::dataDir() / "fonts").string()));
    int loaded = 0;
    for (const QString &f : dir.entryList({QStringLiteral("Newsreader_*.ttf")}, QDir::Files))
        if (QFontDatabase::addApplicationFont(dir.filePath(f)) >= 0) ++loaded;
    if (loaded == 0) logInfo("ℹ️", "fonts", QStringLiteral("Newsreader not found in %1 — using the default serif").arg(dir.path()));
}

void useRobotoAsDefault()
{
    // Checked first because QFont accepts an unknown family name and would silently substitute
    // another font.
    if (QFontDatabase::families().contains(QStringLiteral("Roboto"))) QGuiApplication::setFont(QFont(QStringLiteral("Roboto")));
}

} // namespace

void AppFonts::install()
{
    loadFonts();
    useRobotoAsDefault();
}
