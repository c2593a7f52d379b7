// SPDX-License-Identifier: MIT
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

TempAppDirs::TempAppDirs()
{
    qputenv("VELSA_APP_SUPPORT_DIR", appSupport().toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", documents().toUtf8());
    qputenv("VELSA_TEMP_DIR", temp().toUtf8());
}

TempAppDirs::~TempAppDirs()
{
    qunsetenv("VELSA_APP_SUPPORT_DIR");
    qunsetenv("VELSA_DOCUMENTS_DIR");
    qunsetenv("VELSA_TEMP_DIR");
}

bool pumpUntil(const std::function<bool()> &condition, int ceilingMs)
{
    QElapsedTimer t;
    t.start();
    // Events already posted are always delivered first, so work queued just before the call
    // counts even when the condition held on entry.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!condition()) {
        if (t.elapsed() >= ceilingMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!condition()) QThread::usleep(200);  // results from other threads arrive as posted events
    }
    return true;
}
