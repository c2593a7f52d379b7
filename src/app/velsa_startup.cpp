// SPDX-License-Identifier: MIT
#include "app/velsa_startup.h"

#include "app/startup_sequence.h"
#include "app/velsa_application.h"
#include "platform/audio/audio_player_qt.h"
#include "platform/host/host_channel_socket.h"
#include "platform/platform_qt.h"
#include "services/analytics/crash_capture.h"
#include "theme/app_fonts.h"
#include "utils/async/async.h"
#include "utils/async/compute_lane.h"
#include "utils/files/file_modes.h"
#include "utils/diagnostics/framework_errors.h"
#include "utils/files/instance_lock.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/text/time.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace {
// The root window and what lives as long as it does.
struct UiRoot {
    std::unique_ptr<QQmlApplicationEngine> engine;
    QPointer<QQuickWindow> window;
    std::unique_ptr<QObject> developerTools;
};

void startUi(UiRoot &ui)
{
    ui.engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine &engine = *ui.engine;
    engine.setUiLanguage(QStringLiteral("en_US"));
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings) {
            const QString where = w.url().isEmpty() ? QString()
                                                    : QStringLiteral("%1:%2:%3").arg(w.url().toString()).arg(w.line()).arg(w.column());
            FrameworkErrors::report({QStringLiteral("QQmlError"), w.description(), QStringLiteral("qml"),
                                     where.isEmpty() ? std::nullopt : std::optional<QString>(where), std::nullopt});
        }
    });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, qApp, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Velsa/app/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        logCritical("❌", "app", "root view failed to load");
        QCoreApplication::exit(1);
        return;
    }
    ui.window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (ui.window) logInfo("🪟", "app", QStringLiteral("window shown: %1").arg(ui.window->title()));

    // Diagnostics: close the window after a delay, as a user would (smoke tests, CI).
    const int closeAfterMs = qEnvironmentVariableIntValue("VELSA_CLOSE_AFTER_MS");
    if (closeAfterMs > 0 && ui.window) {
        QPointer<QQuickWindow> window = ui.window;
        QTimer::singleShot(closeAfterMs, window, [window] { if (window) window->close(); });
    }
}

// Takes the one-app-per-folder lock; false (after its log line) when the app must not start.
bool lockApplicationSupport(std::unique_ptr<InstanceLock> &held)
{
    QString folder;
    try {
        folder = AppPaths::appSupportDir();
    } catch (const std::exception &e) {
        logCritical("❌", "app", QStringLiteral("cannot use the application-support folder: %1 — exiting").arg(QString::fromUtf8(e.what())));
        return false;
    }
    InstanceLock::Attempt attempt = InstanceLock::acquire(folder);
    switch (attempt.outcome) {
    case InstanceLock::Outcome::acquired:
        held = std::move(attempt.lock);
        return true;
    case InstanceLock::Outcome::heldByOtherProcess:
        logWarning("❌", "app", QStringLiteral("Velsa is already running for %1 — exiting").arg(folder));
        return false;
    case InstanceLock::Outcome::cannotCreate:
        logCritical("❌", "app", QStringLiteral("cannot lock %1: %2 — exiting").arg(folder, attempt.reason));
        return false;
    }
    return false;
}
} // namespace

int runVelsaApp(int argc, char **argv, const StartupHooks &hooks)
{
    const QDateTime processStart = QDateTime::currentDateTimeUtc();
    useOwnerOnlyFileModes();  // before anything creates a file
    QtAudioPlayer::selectMediaBackend();  // before Qt Multimedia is first used
    installQtPlatformLayers();
    VelsaApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velsa"));
    QCoreApplication::setApplicationName(QStringLiteral("Velsa"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELSA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velsa.Velsa"));  // the desktop entry's name
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A second app over the same folder would take over the first one's host socket and write
    // into the same store: it says so and leaves instead.
    std::unique_ptr<InstanceLock> instanceLock;
    if (!lockApplicationSupport(instanceLock)) return 1;
    // The other two roots are the app's from the start too: made or narrowed to owner-only now.
    try {
        AppPaths::documentsDir();
        AppPaths::tempDir();
    } catch (const std::exception &e) {
        logWarning("⚠️", "app", QStringLiteral("storage folder unavailable: %1").arg(QString::fromUtf8(e.what())));
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Clock::applyEnvironment();
    AppFonts::install();

    // The guarded zone: errors of work nobody awaits, the start-up body's included.
    setSpawnErrorHandler(&CrashCapture::onZoneError);

    UiRoot ui;
    if (hooks.developerTools) ui.developerTools = hooks.developerTools([&ui] { return ui.window.data(); });

    bool uiStarted = false;
    const StartupSteps steps = defaultStartupSteps(
        [&] {
            uiStarted = true;
            startUi(ui);
        },
        processStart);
    spawn(
        [](const StartupSteps &steps, bool &uiStarted) -> QCoro::Task<> {
            try {
                co_await runStartupBody(steps, serviceBaseAddress());
            } catch (...) {
                // Without a window the process would linger unseen: report, then leave.
                CrashCapture::onZoneError("startup", std::current_exception());
                if (!uiStarted) QCoreApplication::exit(1);
            }
        }(steps, uiStarted),
        "startup");

    const int rc = app.exec();
    // The host socket goes while the folder is still locked: once the lock is let go, the
    // socket there may be the next app's.
    HostSocketServer::stopDefault();
    ui.developerTools.reset();
    ui.engine.reset();
    // A model still loading on the lane (the first run's warm-up) must end before the statics go.
    ComputeLane::instance().drain();
    logInfo("👋", "app", "exit");
    return rc;
}
