// SPDX-License-Identifier: MIT
#include "theme/app_fonts.h"

#include "utils/diagnostics/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {
void loadFonts()
{
    // Newsreader sets the resets' display text; Roboto comes from the system.
    const QStringList roots = {QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"),
                               QStringLiteral(VELSA_SOURCE_DIR "/vendor/newsreader/package")};
    for (const QString &root : roots) {
        QDir dir(root);
        if (!dir.exists()) continue;
        const QStringList files = dir.entryList({QStringLiteral("Newsreader_*.ttf")}, QDir::Files);
        for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString &f : QDir(dir.filePath(sub)).entryList({QStringLiteral("Newsreader_*.ttf")}, QDir::Files))
                QFontDatabase::addApplicationFont(dir.filePath(sub + u'/' + f));
        }
        for (const QString &f : files) QFontDatabase::addApplicationFont(dir.filePath(f));
        return;
    }
    logLine("ℹ️", "fonts", "Newsreader not found — using the default serif");
}

void useRobotoAsDefault()
{
    if (QFontDatabase::families().contains(QStringLiteral("Roboto"))) QGuiApplication::setFont(QFont(QStringLiteral("Roboto")));
}

} // namespace

void AppFonts::install()
{
    loadFonts();
    useRobotoAsDefault();
}
