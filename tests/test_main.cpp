// SPDX-License-Identifier: MIT
// Test entry point: a QGuiApplication (offscreen unless told otherwise) so coroutine, timer and
// QML tests have an event loop, and fresh process-wide services around every test.
#include "platform/platform_qt.h"
#include "support/fresh_services.h"
#include "utils/async/compute_lane.h"
#include "utils/files/file_modes.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    useOwnerOnlyFileModes();  // as the app and the command line run
    installQtPlatformLayers();  // as the app does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Velsa"));
        QCoreApplication::setApplicationName(QStringLiteral("VelsaTests"));
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshServicesListener);
        rc = RUN_ALL_TESTS();
        // A job a test left on the lane (a model warm-up) must end before the statics go.
        ComputeLane::instance().drain();
    }
    // The verdict is in. Qt Multimedia's PulseAudio engine, a process-wide static, disconnects
    // from the server at exit without holding its main-loop lock, and a device event from
    // another client can then abort the process in libpulse (seen with the suite's parallel
    // processes sharing one server): end without running the statics' destructors.
    std::fflush(nullptr);
    std::_Exit(rc);
}
