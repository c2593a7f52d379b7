// SPDX-License-Identifier: MIT
#include "app/velsa_startup.h"

#include "platform/audio_player_qt.h"
#include "services/desktop_session_bridge.h"
#include "utils/log.h"
#include "utils/memory_probe.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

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
} // namespace

int runVelsaApp(int argc, char **argv)
{
    QtAudioPlayer::selectMediaBackend();  // before Qt Multimedia is first used
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velsa"));
    QCoreApplication::setApplicationName(QStringLiteral("Velsa"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELSA_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    MemoryProbe::log("startup (no models loaded)");
    DesktopSessionBridge::installWithHosts();
    loadFonts();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Velsa/app/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        logLine("❌", "app", "root view failed to load");
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (window) logLine("🪟", "app", QStringLiteral("window shown: %1").arg(window->title()));

    // Diagnostics: close the window after a delay, as a user would (smoke tests, CI).
    const int closeAfterMs = qEnvironmentVariableIntValue("VELSA_CLOSE_AFTER_MS");
    if (closeAfterMs > 0 && window) QTimer::singleShot(closeAfterMs, window, [window] { window->close(); });

    const int rc = app.exec();
    logLine("👋", "app", "exit");
    return rc;
}
